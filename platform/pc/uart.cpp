#include "platform/pc/uart.hpp"

#include <algorithm>

#include "platform/pc/machine.hpp"

namespace pc {

namespace {
constexpr uint8_t no_interrupt_pending = 0x01;
// The parameter byte's word length (bits 1-0) and stop bit (bit 2) sit where
// the line control register keeps them; its parity code (bits 4-3) becomes
// parity enable (bit 3) and even parity (bit 4).
uint8_t line_control_of(uint8_t parameter_byte) {
    uint8_t lcr = parameter_byte & 0x07;
    uint8_t parity = (parameter_byte >> 3) & 0x03;
    if (parity == 0x01) lcr |= 0x08;        // odd
    else if (parity == 0x03) lcr |= 0x18;   // even
    return lcr;
}
} // namespace

Uart::Uart(Machine& machine, std::string name, uint16_t base)
    : machine_(machine), name_(std::move(name)), idle_poll_text_(name_ + " line status"), base_(base) {}

void Uart::receive_at(Tick at, uint8_t byte, uint8_t line_errors) {
    // The queue stays in order of arrival; equal ticks keep the order given.
    // A byte already in the receive buffer stays first.
    auto from = queue_.begin() + (head_in_buffer_ ? 1 : 0);
    auto it = std::upper_bound(from, queue_.end(), at, [](Tick t, const Arrival& a) { return t < a.at; });
    queue_.insert(it, Arrival{at, byte, static_cast<uint8_t>(line_errors & line_status::error_bits)});
}

void Uart::attach(std::unique_ptr<ByteSource> source) { source_ = std::move(source); }

void Uart::initialise(uint8_t parameter_byte) {
    parameter_byte_ = parameter_byte;
    ++initialisations_;
    if (source_) source_->configure(parameter_byte);
}

// Only what is still to arrive can end a wait: a byte that has arrived and
// sits unread does not, since a program polling another device never sees it.
bool Uart::events_to_come() const {
    for (const auto& b : queue_)
        if (b.at > machine_.now()) return true;
    return source_ && !source_->exhausted();
}

void Uart::refresh() {
    if (source_) source_->poll(machine_.now(), *this);
    if (!head_in_buffer_ && !queue_.empty() && queue_.front().at <= machine_.now()) {
        head_in_buffer_ = true;
        latched_errors_ |= queue_.front().line_errors;
    }
}

uint8_t Uart::read_line_status() {
    refresh();
    uint8_t value = static_cast<uint8_t>((head_in_buffer_ ? line_status::data_ready : 0) | latched_errors_ |
                                         line_status::transmit_holding_empty | line_status::transmitter_empty);
    latched_errors_ = 0;
    if (value & (line_status::data_ready | line_status::error_bits)) machine_.note_activity();
    else machine_.note_idle_poll(idle_poll_text_.c_str());
    return value;
}

uint8_t Uart::read_receive_buffer() {
    refresh();
    if (!head_in_buffer_) return last_byte_;
    last_byte_ = queue_.front().byte;
    queue_.pop_front();
    head_in_buffer_ = false;
    ++receive_buffer_reads_;
    refresh();
    return last_byte_;
}

uint8_t Uart::line_control() const { return line_control_of(parameter_byte_); }

uint8_t Uart::read_register(uint16_t offset) {
    switch (offset) {
    case uart_register::receive_buffer: return read_receive_buffer();
    case uart_register::interrupt_identification: return no_interrupt_pending;
    case uart_register::line_control: return line_control();
    case uart_register::line_status: return read_line_status();
    case uart_register::modem_status: return modem_status_;
    default: return 0;
    }
}

} // namespace pc
