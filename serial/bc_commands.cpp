// Port selection and the six commands of the serial line reader, each with
// what it does when the port is present and when the BIOS found none.
#include <array>

#include "serial/bc_reader.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace serial {

namespace {

bc_port_block block_of(const PortBlock& block) { return block.get(); }
uint16_t port_base(const PortBlock& block) { return block_of(block).port_base.get(); }
uint16_t port_index(const PortBlock& block) { return block_of(block).port_index.get(); }

uint8_t line_status_of(const PortBlock& block) {
    return xbase::in_byte(static_cast<uint16_t>(port_base(block) + uart_line_status));
}

// Selecting the port leaves DS on the BIOS data area; the run time gets its
// own data segment back before every call into it and on return.
void save_data_segment(const PortBlock& block) {
    bc_port_block b = block.get();
    b.saved_data_segment.set(xbase::cpu().ds);
    block.set(b);
}

void restore_data_segment(const PortBlock& block) {
    xbase::cpu().ds = block_of(block).saved_data_segment.get();
}

bool key_waiting() {
    xbase::cpu().ax = uint16_t{keyboard_key_waiting} << 8;
    xbase::interrupt(keyboard_bios_interrupt);
    return (xbase::cpu().flags & xbase::flag::zero) == 0;
}

void post_reply(const PortBlock& block) {
    restore_data_segment(block);
    xbase::_retc(block.ptr());
}

void set_reply_key(const PortBlock& block) {
    bc_port_block b = block.get();
    b.reply[0] = bc_reply_key;
    b.reply[1] = 0;
    block.set(b);
}

// ---- the commands -----------------------------------------------------------

using Command = void (*)(const PortBlock&);

void do_nothing(const PortBlock&) {}

void post_port_base(const PortBlock& block) {
    uint16_t base = port_base(block);
    restore_data_segment(block);
    xbase::_retni(static_cast<int16_t>(base));
}

void post_no_port(const PortBlock& block) {
    restore_data_segment(block);
    xbase::_retni(0);
}

void post_line(const PortBlock& block) {
    bc_read_line(block);
    post_reply(block);
}

void post_data_waiting(const PortBlock& block) {
    bool ready = line_status_of(block) & line_status::data_ready;
    restore_data_segment(block);
    xbase::_retl(ready);
}

void post_byte(const PortBlock& block) {
    ByteRead read = bc_read_byte(block);
    restore_data_segment(block);
    xbase::_retni(read.byte);
}

// BIOS parameter byte: baud-rate code in bits 7-5, parity in 4-3, stop bits in
// bit 2, word length in 1-0.
uint8_t parameter_byte(const std::array<uint8_t, 4>& settings) {
    return static_cast<uint8_t>(((settings[0] & 0x07) << 5) | ((settings[1] & 0x03) << 3) |
                                ((settings[2] & 0x01) << 2) | (settings[3] & 0x03));
}

void set_up_port(const PortBlock& block) {
    std::array<uint8_t, 4> settings{};
    restore_data_segment(block);
    for (int element = 1; element <= 4; ++element) {
        settings[element - 1] = static_cast<uint8_t>(xbase::_parni(3, element));
    }
    xbase::cpu().ax = static_cast<uint16_t>((uint16_t{serial_initialise} << 8) | parameter_byte(settings));
    xbase::cpu().dx = port_index(block);
    // What the BIOS gives back is of no use to the caller.
    xbase::interrupt(serial_bios_interrupt);
}

void post_line_or_key(const PortBlock& block) {
    // Bytes that were there before the wait are stale: the line must start
    // after it began.
    while (line_status_of(block) & line_status::data_ready) bc_read_byte(block);
    // The keyboard first on every pass, so a key wins over a byte that came
    // at the same time; once a line has begun it runs to its end.
    for (;;) {
        if (key_waiting()) {
            set_reply_key(block);
            break;
        }
        if (line_status_of(block) & line_status::data_ready) {
            bc_read_line(block);
            break;
        }
    }
    post_reply(block);
}

void post_key(const PortBlock& block) {
    bc_wait_key();
    set_reply_key(block);
    post_reply(block);
}

struct CommandRow {
    Command present;
    Command absent;  // the port is not in the BIOS table: no port input, no serial BIOS
};

constexpr std::array<CommandRow, 6> commands = {{
    {post_port_base, post_no_port},   // 0, port address
    {post_line, do_nothing},          // 1, read line
    {post_data_waiting, do_nothing},  // 2, data waiting
    {post_byte, do_nothing},          // 3, read byte
    {set_up_port, do_nothing},        // 4, set up port
    {post_line_or_key, post_key},     // 5, wait for line or key
}};

} // namespace

void bc_select_port(uint16_t port_number, const PortBlock& block) {
    uint16_t index = static_cast<uint16_t>(port_number - 1);
    bc_port_block b = block.get();
    b.port_index.set(index);
    block.set(b);
    // 0040h is the BIOS data area as a segment in real mode and as the
    // extender's selector for it in protected mode.
    xbase::cpu().ds = xbase::bios_data_area;
    auto word = xbase::far_bytes(
        xbase::FarPtr{static_cast<uint16_t>(bios_serial_table_offset + 2 * index), xbase::cpu().ds}, 2);
    b.port_base.set(static_cast<uint16_t>(word[0] | (word[1] << 8)));
    block.set(b);
}

void bc_wait_key() {
    while (!key_waiting()) {
    }
}

void bc_command(uint16_t port_number, const PortBlock& block) {
    // Only the low 8 bits select the command: 256 is 0, -1 is 255.
    uint8_t command = static_cast<uint8_t>(xbase::_parni(2));
    save_data_segment(block);
    bc_select_port(port_number, block);
    if (command < commands.size()) {
        const CommandRow& row = commands[command];
        (port_base(block) != 0 ? row.present : row.absent)(block);
    }
    restore_data_segment(block);
}

} // namespace serial
