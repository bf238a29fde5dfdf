#pragma once
// Keys typed on standard input, as TerminalKeys reads them, for a program
// that asks the keyboard BIOS again and again whether a key is waiting: a poll
// that leaves nothing unread rests the host briefly, waking as soon as a key
// is typed, so that such a wait does not keep a host core busy. Virtual time
// is not touched: the program polls exactly as often as without the rest.
#include "platform/pc/keyboard.hpp"

namespace pc {

class RestingTerminalKeys : public TerminalKeys {
public:
    void poll(Tick now, Keyboard& keyboard) override;

    static constexpr long rest_microseconds = 250;
};

} // namespace pc
