#include "platform/pc/uart_terminal.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pc/uart.hpp"

namespace pc {

namespace {

constexpr uint8_t parity_error_bit = line_status::parity_error;
constexpr uint8_t framing_error_bit = line_status::framing_error;
constexpr uint8_t break_bits = line_status::break_interrupt | line_status::framing_error;

// The serial BIOS's codes.
constexpr speed_t bauds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};
constexpr tcflag_t word_sizes[4] = {CS5, CS6, CS7, CS8};
constexpr uint8_t parity_on_bit = 0x08;   // codes 01 odd and 11 even; 00 and 10 are none
constexpr uint8_t parity_even_bit = 0x10;
constexpr uint8_t two_stop_bits = 0x04;   // 1.5 with 5-bit words: the nearest termios has is 2

std::string system_error(const std::string& path, int error_number) {
    return path + ": " + std::strerror(error_number);
}

} // namespace

// ---- line marks ---------------------------------------------------------------

void LineMarkDecoder::decode(const uint8_t* data, std::size_t length, uint8_t error_bits,
                             std::vector<LineByte>& out) {
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t b = data[i];
        switch (state_) {
        case State::plain:
            if (b == 0xFF) state_ = State::after_ff;
            else out.push_back({b, 0});
            break;
        case State::after_ff:
            if (b == 0x00) {
                state_ = State::after_ff_00;
            } else {
                // FF FF is a plain FFh; anything else after FF is no mark.
                out.push_back({0xFF, 0});
                if (b != 0xFF) out.push_back({b, 0});
                state_ = State::plain;
            }
            break;
        case State::after_ff_00:
            // A break marks as FF 00 00; an 8250 shows it as a 0 byte with
            // break and framing error.
            out.push_back({b, b == 0 ? break_bits : error_bits});
            state_ = State::plain;
            break;
        }
    }
}

void apply_bios_parameter(termios& attributes, uint8_t parameter) {
    speed_t baud = bauds[(parameter >> 5) & 0x07];
    bool parity = parameter & parity_on_bit;
    cfsetispeed(&attributes, baud);
    cfsetospeed(&attributes, baud);
    attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    attributes.c_cflag |= word_sizes[parameter & 0x03];
    if (parity) attributes.c_cflag |= PARENB;
    if (parity && !(parameter & parity_even_bit)) attributes.c_cflag |= PARODD;
    if (parameter & two_stop_bits) attributes.c_cflag |= CSTOPB;
}

// ---- the device -----------------------------------------------------------------

bool UartTerminal::is_terminal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

std::unique_ptr<UartTerminal> UartTerminal::open(const std::string& path, std::string& error) {
    // Read only: the reader never sends.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = system_error(path, errno);
        return nullptr;
    }
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) {
        error = path + ": not a terminal device";
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<UartTerminal> device(new UartTerminal(fd, attributes));

    // Raw bytes, as a UART hands them over: no echo, no line editing, no
    // signals, no flow control, no translation of CR or LF, all 8 bits, and
    // errors marked in the stream so that they reach the line status.
    cfmakeraw(&attributes);
    attributes.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF);
    attributes.c_iflag |= INPCK | PARMRK;
    attributes.c_cflag |= CREAD | CLOCAL;
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &attributes) != 0) {
        error = system_error(path, errno);
        return nullptr;
    }
    return device;
}

UartTerminal::~UartTerminal() {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
}

uint8_t UartTerminal::marked_error_bits() const {
    // The line discipline marks parity and framing errors alike; without
    // parity on the line only a framing error can have happened.
    return parity_on_ ? parity_error_bit : framing_error_bit;
}

std::vector<LineByte> UartTerminal::receive() {
    std::vector<LineByte> bytes;
    bool got_input = false;
    uint8_t buffer[256];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.decode(buffer, static_cast<std::size_t>(n), marked_error_bits(), bytes);
            got_input = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A pseudo-terminal whose other end has closed answers EIO.
        if (n < 0 && errno == EIO) hung_up_ = true;
        break;
    }
    // Nothing more now, the other end is gone, or the device failed: a UART
    // then just has nothing to give. A device that wakes a wait but gives
    // nothing has hung up, and further waits must sleep instead of watching it.
    if (got_input) readable_but_silent_ = false;
    else if (woke_for_input_) readable_but_silent_ = hung_up_ = true;
    woke_for_input_ = false;
    return bytes;
}

bool UartTerminal::configure(uint8_t bios_parameter) {
    termios attributes{};
    if (::tcgetattr(fd_, &attributes) != 0) return false;
    apply_bios_parameter(attributes, bios_parameter);
    if (::tcsetattr(fd_, TCSANOW, &attributes) != 0) return false;
    parity_on_ = bios_parameter & parity_on_bit;
    return true;
}

void UartTerminal::idle_wait() {
    if (!readable_but_silent_ && fd_ < FD_SETSIZE) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd_, &readable);
        timeval rest{0, idle_wait_microseconds};
        if (::select(fd_ + 1, &readable, nullptr, nullptr, &rest) > 0) woke_for_input_ = true;
        return;
    }
    timespec rest{0, idle_wait_microseconds * 1000};
    ::nanosleep(&rest, nullptr);
}

// ---- as a UART's byte source ------------------------------------------------------

void TerminalSource::poll(Tick now, Uart& uart) {
    std::vector<LineByte> bytes = device_->receive();
    for (const LineByte& b : bytes) uart.receive_at(now, b.value, b.errors);
    // The UART polls at every register access; rest only when the program
    // keeps finding nothing, not right after it took the last byte.
    bool empty = bytes.empty() && uart.queued() == 0;
    if (empty && last_poll_empty_) device_->idle_wait();
    last_poll_empty_ = empty;
}

std::unique_ptr<ByteSource> open_terminal_source(const std::string& port_name, const std::string& path) {
    std::string error;
    std::unique_ptr<UartTerminal> device = UartTerminal::open(path, error);
    if (!device) throw std::runtime_error(port_name + ": " + error);
    return std::make_unique<TerminalSource>(std::move(device));
}

} // namespace pc
