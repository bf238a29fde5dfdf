#pragma once
// A real serial device (a USB serial adapter, a port, a pseudo-terminal) as
// the byte source of a simulated UART. The device is opened without becoming
// the controlling terminal and read without blocking; the serial BIOS's
// parameter byte sets its speed, parity, stop bits and word length; bytes the
// line discipline marks as received with a parity or framing error, or as a
// break, come with the line status bits an 8250 would show. Overruns are not
// reported: the line discipline does not mark them in the byte stream.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <termios.h>

#include "platform/pc/serial_source.hpp"

namespace pc {

// One byte from the line and the line status error bits (1-4) it came with.
struct LineByte {
    uint8_t value = 0;
    uint8_t errors = 0;
    friend bool operator==(const LineByte&, const LineByte&) = default;
};

// Undoes the line discipline's marking (PARMRK): FF 00 x is x received with
// an error, FF FF is a plain FFh, FF 00 00 may also be a break. A mark split
// between two reads is carried over.
class LineMarkDecoder {
public:
    // `error_bits` are the line status bits that a marked byte gets.
    void decode(const uint8_t* data, std::size_t length, uint8_t error_bits, std::vector<LineByte>& out);

private:
    enum class State : uint8_t { plain, after_ff, after_ff_00 };
    State state_ = State::plain;
};

// The serial BIOS's parameter byte (bits 7-5 baud-rate code, 4-3 parity, 2
// stop bits, 1-0 word length) written into terminal settings.
void apply_bios_parameter(termios& attributes, uint8_t parameter);

class UartTerminal {
public:
    // Opens a terminal device. Gives nothing and a message in `error` when the
    // path cannot be opened or is not a terminal.
    static std::unique_ptr<UartTerminal> open(const std::string& path, std::string& error);
    // Whether the path names a terminal device (a character device that
    // answers as a terminal); false for a plain file or a missing path.
    static bool is_terminal(const std::string& path);

    ~UartTerminal();
    UartTerminal(const UartTerminal&) = delete;
    UartTerminal& operator=(const UartTerminal&) = delete;

    // The bytes that have come since the last call, without waiting.
    std::vector<LineByte> receive();
    // Puts the line in the settings of the serial BIOS's parameter byte;
    // false when the device refuses them.
    bool configure(uint8_t bios_parameter);
    // Gives the host a short rest after a poll that found nothing, waking
    // early when a byte comes, so that a program waiting on the line does
    // not keep a host core busy.
    void idle_wait();

    // Once the device has hung up (the other end closed, the adapter
    // unplugged) nothing more can come from it.
    bool hung_up() const { return hung_up_; }

    // Short enough that a byte at 9600 baud is never kept waiting long, long
    // enough that a byte read's 512 empty polls outlast a byte at 110 baud.
    static constexpr long idle_wait_microseconds = 250;

private:
    UartTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
    uint8_t marked_error_bits() const;

    int fd_;
    termios saved_;  // what the device had before, for whoever uses it next
    bool parity_on_ = false;
    LineMarkDecoder decoder_;
    bool woke_for_input_ = false;
    bool readable_but_silent_ = false;
    bool hung_up_ = false;
};

// A terminal device attached to a simulated UART: whatever the device has
// sent arrives at the tick of the poll that finds it, and int 14h 00h sets
// the line. A wait that keeps finding nothing rests the host between polls;
// the reader's own counts of polls stay as they are.
class TerminalSource : public ByteSource {
public:
    explicit TerminalSource(std::unique_ptr<UartTerminal> device) : device_(std::move(device)) {}
    void poll(Tick now, Uart& uart) override;
    void configure(uint8_t parameter_byte) override { device_->configure(parameter_byte); }
    bool exhausted() const override { return device_->hung_up(); }

private:
    std::unique_ptr<UartTerminal> device_;
    bool last_poll_empty_ = false;
};

// The source for a terminal path given to --com1 or --com2. Throws
// std::runtime_error with a message that names the port when the device
// cannot be opened.
std::unique_ptr<ByteSource> open_terminal_source(const std::string& port_name, const std::string& path);

} // namespace pc
