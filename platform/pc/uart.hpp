#pragma once
// The 8250 UART of a serial port as a polling reader sees it.
// - Receive buffer register (base + 0): the byte at the head of the receive
//   queue once it has arrived; reading it takes the byte. With nothing there
//   it reads the last byte taken, as the latch does.
// - Line status register (base + 5): bit 0 data ready, bits 1-4 overrun,
//   parity, framing and break of the byte in the receive buffer, bits 5-6
//   transmitter empty. As on a real 8250, reading it clears bits 1-4; data
//   ready stays until the receive buffer is read.
// - The other registers read as an idle port without interrupts: IER 0, IIR
//   01h (nothing pending), LCR as int 14h 00h programmed it, MCR 0, MSR the
//   modem status (0: nothing drives the modem lines), scratch 0.
// Bytes arrive through a receive queue at given ticks, each with optional
// line-error bits; a byte that arrives while another waits queues behind it
// (no overrun loss is modelled). Transmission, the divisor latch and
// interrupts are left out: the layer writes no UART register.
//
// Test-facing API:
//   uart.receive_at(Tick{100}, 'A');                          data ready from tick 100
//   uart.receive_at(Tick{200}, 'B', line_status::framing_error);
//   uart.attach(std::make_unique<MySource>());                 a pluggable ByteSource
//   uart.parameter_byte(), uart.initialisations()             what int 14h 00h programmed
//   uart.queued()                                             bytes not yet taken
//   uart.receive_buffer_reads()                               RBR reads that took a byte
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/pc/clock.hpp"
#include "platform/pc/serial_source.hpp"

namespace pc {

class Machine;

namespace uart_register {
inline constexpr uint16_t receive_buffer = 0;
inline constexpr uint16_t interrupt_enable = 1;
inline constexpr uint16_t interrupt_identification = 2;
inline constexpr uint16_t line_control = 3;
inline constexpr uint16_t modem_control = 4;
inline constexpr uint16_t line_status = 5;
inline constexpr uint16_t modem_status = 6;
inline constexpr uint16_t scratch = 7;
inline constexpr uint16_t count = 8;
} // namespace uart_register

namespace line_status {
inline constexpr uint8_t data_ready = 0x01;
inline constexpr uint8_t overrun_error = 0x02;
inline constexpr uint8_t parity_error = 0x04;
inline constexpr uint8_t framing_error = 0x08;
inline constexpr uint8_t break_interrupt = 0x10;
inline constexpr uint8_t transmit_holding_empty = 0x20;
inline constexpr uint8_t transmitter_empty = 0x40;
// What a read of the register clears.
inline constexpr uint8_t error_bits = overrun_error | parity_error | framing_error | break_interrupt;
} // namespace line_status

class Uart {
public:
    Uart(Machine& machine, std::string name, uint16_t base);

    const std::string& name() const { return name_; }
    uint16_t base() const { return base_; }

    // Port input at base + offset (the machine has already ticked).
    uint8_t read_register(uint16_t offset);

    // A byte that arrives at `at`, with line-error bits of line_status.
    void receive_at(Tick at, uint8_t byte, uint8_t line_errors = 0);
    void attach(std::unique_ptr<ByteSource> source);
    ByteSource* source() { return source_.get(); }

    // int 14h 00h: the parameter byte (bits 7-5 baud, 4-3 parity, 2 stop
    // bits, 1-0 word length) goes into the line control register.
    void initialise(uint8_t parameter_byte);
    uint8_t parameter_byte() const { return parameter_byte_; }
    unsigned initialisations() const { return initialisations_; }

    uint8_t modem_status() const { return modem_status_; }
    void set_modem_status(uint8_t value) { modem_status_ = value; }

    std::size_t queued() const { return queue_.size(); }
    uint64_t receive_buffer_reads() const { return receive_buffer_reads_; }
    // Whether a byte is queued, arrived or not, or the source may still send.
    bool events_to_come() const;

private:
    struct Arrival {
        Tick at;
        uint8_t byte = 0;
        uint8_t line_errors = 0;
    };
    // Brings the derived state (what the receive buffer holds, the latched
    // error bits) up to the current tick. Every register read starts here.
    void refresh();
    uint8_t read_line_status();
    uint8_t read_receive_buffer();
    uint8_t line_control() const;

    Machine& machine_;
    std::string name_;
    std::string idle_poll_text_;
    uint16_t base_;
    std::deque<Arrival> queue_;
    std::unique_ptr<ByteSource> source_;
    bool head_in_buffer_ = false; // the head of the queue has arrived: data ready
    uint8_t latched_errors_ = 0;
    uint8_t last_byte_ = 0;
    uint8_t parameter_byte_ = 0;
    unsigned initialisations_ = 0;
    uint8_t modem_status_ = 0;
    uint64_t receive_buffer_reads_ = 0;
};

} // namespace pc
