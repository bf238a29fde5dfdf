#pragma once
// The serial line reader behind BC1 and BC2: one implementation, given the
// port number and the port block of the function that was called. It polls
// the UART's line status and receive buffer with port input, asks the serial
// and keyboard BIOS through their interrupts, and writes no UART register.
#include <cstdint>

#include "serial/bc_port_block.hpp"
#include "xbase/storage.hpp"

namespace serial {

using PortBlock = xbase::Static<bc_port_block>;

// The port blocks of BC1 and BC2.
const PortBlock& bc1_port_block();
const PortBlock& bc2_port_block();

// The whole call: reads the command (argument 2, low 8 bits), selects the
// port and acts on the command.
void bc_command(uint16_t port_number, const PortBlock& block);

// port_index := port number - 1; port_base := the BIOS table's word for it.
void bc_select_port(uint16_t port_number, const PortBlock& block);

struct ByteRead {
    uint8_t byte = 0;  // 0 when the read failed
    bool ok = false;
};
// One byte from the UART: at most 512 line status polls, failing at once on
// a line error without reading the receive buffer.
ByteRead bc_read_byte(const PortBlock& block);
void bc_poll_delay();

// Fills `reply` with one framed line of 0 to 32 characters, or "*".
void bc_read_line(const PortBlock& block);

// Asks the keyboard BIOS until a key is waiting; the key stays in the buffer.
void bc_wait_key();

} // namespace serial
