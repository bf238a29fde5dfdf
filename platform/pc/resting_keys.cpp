#include "platform/pc/resting_keys.hpp"

#include <sys/select.h>
#include <unistd.h>

namespace pc {

void RestingTerminalKeys::poll(Tick now, Keyboard& keyboard) {
    TerminalKeys::poll(now, keyboard);
    // TerminalKeys has read all there was; at the end of input there is
    // nothing to wait for.
    if (exhausted()) return;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    timeval rest{0, rest_microseconds};
    ::select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &rest);
}

} // namespace pc
