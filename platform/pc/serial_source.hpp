#pragma once
// What is attached to a serial port: a source of bytes that the UART polls at
// every access to its registers. A source hands over each byte with the tick
// at which it arrived; the UART queues it until the program reads it.
//
// Writing a source: derive from ByteSource, push arrived bytes with
// uart.receive_at(tick, byte, line_errors) from poll(), report exhausted()
// once nothing more can come (a stall is declared only then), and take the
// port settings of int 14h 00h in configure() if the device cares (a real
// serial line or a pseudo-terminal does).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/pc/clock.hpp"

namespace pc {

class Uart;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Hands to the UART whatever has arrived by `now`.
    virtual void poll(Tick now, Uart& uart) = 0;
    // The parameter byte that int 14h 00h programmed into the port.
    virtual void configure(uint8_t parameter_byte) { (void)parameter_byte; }
    // Nothing more will ever arrive.
    virtual bool exhausted() const = 0;
};

// The bytes of a host file, one every `spacing_ticks` ticks, the first one
// `spacing_ticks` after the first poll (so that a reader that drains the port
// before it waits does not throw the first byte away). The file is read as it
// goes, not loaded whole.
class FileSource : public ByteSource {
public:
    static constexpr uint64_t spacing_ticks = 4;

    // Throws std::runtime_error when the file cannot be opened.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void poll(Tick now, Uart& uart) override;
    bool exhausted() const override { return at_end_ && next_ == filled_; }

private:
    bool fill();

    std::FILE* file_ = nullptr;
    bool started_ = false;
    Tick first_poll_{};
    uint64_t index_ = 0; // bytes handed over so far
    unsigned char buffer_[4096];
    std::size_t next_ = 0, filled_ = 0;
    bool at_end_ = false;
};

// The source for an --com1/--com2 path: a regular file gives a FileSource.
// Throws std::runtime_error with a message that names the port for anything
// it cannot attach.
std::unique_ptr<ByteSource> open_byte_source(const std::string& port_name, const std::string& path);

} // namespace pc
