#pragma once
// The reader's port block and the hardware facts it works with. One block
// belongs to BC1 and one to BC2, each in the program's data segment, laid out
// byte for byte as the machine sees it (words little-endian).
#include <array>
#include <cstdint>

namespace serial {

// A 16-bit word in simulated memory, low byte first, whatever the host's
// byte order.
struct bc_word {
    std::array<uint8_t, 2> bytes{};

    constexpr uint16_t get() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
    constexpr void set(uint16_t v) {
        bytes[0] = static_cast<uint8_t>(v);
        bytes[1] = static_cast<uint8_t>(v >> 8);
    }
};

// Room for 33 characters and the NUL; a line that is returned has at most 32.
inline constexpr uint16_t bc_reply_bytes = 34;
inline constexpr uint16_t bc_line_max_chars = 32;

struct bc_port_block {
    std::array<uint8_t, bc_reply_bytes> reply;
    bc_word port_index;          // BIOS port number: the port number minus 1
    bc_word port_base;           // UART I/O base from the BIOS table; 0 = absent
    bc_word saved_data_segment;  // DS as found, put back before each run-time call
    bc_word polls_left;          // line status polls left in the byte read under way
};
static_assert(sizeof(bc_port_block) == 42);
static_assert(alignof(bc_port_block) == 1);

// The block as the program loads it: 33 "*" and a NUL in `reply`, the words 0.
// Commands 1 and 5 rewrite the reply before it is ever posted.
constexpr bc_port_block bc_port_block_at_load() {
    bc_port_block b{};
    for (uint16_t i = 0; i + 1 < bc_reply_bytes; ++i) b.reply[i] = '*';
    return b;
}

// BIOS data area: the serial port table, one I/O base word per port.
inline constexpr uint16_t bios_serial_table_offset = 0x0000;

// UART (8250 family) registers, as offsets from the port's base.
inline constexpr uint16_t uart_receive_buffer = 0;
inline constexpr uint16_t uart_line_status = 5;

// Line status bits the reader looks at; bit 4 and above it leaves alone.
namespace line_status {
inline constexpr uint8_t data_ready = 0x01;
inline constexpr uint8_t overrun_error = 0x02;
inline constexpr uint8_t parity_error = 0x04;
inline constexpr uint8_t framing_error = 0x08;
inline constexpr uint8_t any_error = overrun_error | parity_error | framing_error;
} // namespace line_status

// A byte read counts its polls down from here and gives up when the count
// reaches 0, so it makes at most 512 polls...
inline constexpr uint16_t bc_polls_per_byte = 513;
// ...and spins this many empty iterations after each one that found nothing.
inline constexpr uint16_t bc_poll_delay_iterations = 255;

// Reply codes.
inline constexpr uint8_t bc_reply_no_line = '*';
inline constexpr uint8_t bc_reply_key = '@';

// Framing bytes of a line, seen with bit 7 cleared.
namespace framing {
inline constexpr uint8_t stx = 0x02;
inline constexpr uint8_t etx = 0x03;
inline constexpr uint8_t lf = 0x0A;
inline constexpr uint8_t cr = 0x0D;
} // namespace framing

// BIOS services.
inline constexpr uint8_t serial_bios_interrupt = 0x14;
inline constexpr uint8_t serial_initialise = 0x00;
inline constexpr uint8_t keyboard_bios_interrupt = 0x16;
inline constexpr uint8_t keyboard_key_waiting = 0x01;

} // namespace serial
