#include "platform/pc/serial_source.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/pc/uart.hpp"
#include "platform/pc/uart_terminal.hpp"

namespace pc {

FileSource::FileSource(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    fill();
}

FileSource::~FileSource() {
    if (file_) std::fclose(file_);
}

bool FileSource::fill() {
    if (at_end_) return false;
    filled_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    next_ = 0;
    if (filled_ == 0) at_end_ = true;
    return filled_ > 0;
}

void FileSource::poll(Tick now, Uart& uart) {
    if (!started_) {
        started_ = true;
        first_poll_ = now;
    }
    for (;;) {
        Tick due = first_poll_ + (index_ + 1) * spacing_ticks;
        if (due > now) return;
        if (next_ == filled_) return;
        uart.receive_at(due, buffer_[next_++]);
        ++index_;
        // Read ahead, so that the end of the file is known as soon as the
        // last byte is out.
        if (next_ == filled_) fill();
    }
}

std::unique_ptr<ByteSource> open_byte_source(const std::string& port_name, const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error(port_name + ": cannot open " + path + ": " + std::strerror(errno));
    // A serial port or pseudo-terminal is used for real; any other device is refused.
    if (S_ISCHR(st.st_mode) && UartTerminal::is_terminal(path)) return open_terminal_source(port_name, path);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(port_name + ": " + path + " is neither a regular file nor a terminal device");
    try {
        return std::make_unique<FileSource>(path);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(port_name + ": " + e.what());
    }
}

} // namespace pc
