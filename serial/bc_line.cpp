// Byte and line reads of the serial line reader.
#include <algorithm>

#include "serial/bc_reader.hpp"
#include "xbase/host.hpp"

namespace serial {

namespace {

uint16_t port_base(const PortBlock& block) { return block.get().port_base.get(); }

void set_polls_left(const PortBlock& block, uint16_t polls) {
    bc_port_block b = block.get();
    b.polls_left.set(polls);
    block.set(b);
}

// Takes one poll from the count; false once it is used up.
bool take_poll(const PortBlock& block) {
    bc_port_block b = block.get();
    uint16_t left = static_cast<uint16_t>(b.polls_left.get() - 1);
    b.polls_left.set(left);
    block.set(b);
    return left != 0;
}

void set_reply_code(const PortBlock& block, uint8_t code) {
    bc_port_block b = block.get();
    b.reply[0] = code;
    b.reply[1] = 0;
    block.set(b);
}

} // namespace

void bc_poll_delay() {
    // Empty iterations, the only measure of time the reader has: their
    // length follows the processor's speed. The empty asm keeps each one
    // without making the loop touch memory.
    for (uint16_t count = bc_poll_delay_iterations; count != 0; --count) __asm__ volatile("" : "+r"(count));
}

ByteRead bc_read_byte(const PortBlock& block) {
    uint16_t base = port_base(block);
    set_polls_left(block, bc_polls_per_byte);
    while (take_poll(block)) {
        uint8_t status = xbase::in_byte(static_cast<uint16_t>(base + uart_line_status));
        // A byte that came with a line error stays in the receive buffer.
        if (status & line_status::any_error) return {};
        if (status & line_status::data_ready) {
            return {xbase::in_byte(static_cast<uint16_t>(base + uart_receive_buffer)), true};
        }
        bc_poll_delay();
    }
    return {};
}

void bc_read_line(const PortBlock& block) {
    bc_port_block b = block.get();
    std::fill(b.reply.begin(), b.reply.end(), uint8_t{0});
    block.set(b);
    uint16_t stored = 0;
    for (;;) {
        uint8_t byte = static_cast<uint8_t>(bc_read_byte(block).byte & 0x7F);
        // A failed read gives 0 too.
        if (byte == 0) return set_reply_code(block, bc_reply_no_line);
        // Before the terminator tests: a 33rd character is never returned,
        // whatever follows it.
        if (stored == bc_line_max_chars + 1) return set_reply_code(block, bc_reply_no_line);
        if (byte == framing::cr || byte == framing::stx) continue;
        if (byte == framing::lf || byte == framing::etx) return;
        b = block.get();
        b.reply[stored++] = byte;
        block.set(b);
    }
}

} // namespace serial
