#pragma once
// The BIOS data area at 0040:0000 (linear 400h), as far as the layer reads
// it: the serial port table and the port of the active CRT controller. The
// machine fills it at power-on from what is plugged in; nothing else of the
// area is modelled (it stays zero).
//
// Test-facing API: pc::bios_data::com_port_word(index) and ::crt_port give the
// offsets; read them with machine.memory().read16(layout::bios_data + offset).
#include <cstdint>

namespace pc {

class Memory;

namespace bios_data {
inline constexpr uint16_t segment = 0x0040;
// 16-bit I/O base addresses of COM1 to COM4; 0 where the BIOS found no port.
inline constexpr uint16_t com_ports = 0x0000;
inline constexpr unsigned com_port_count = 4;
inline constexpr uint16_t com_port_word(unsigned index) { return static_cast<uint16_t>(com_ports + 2 * index); }
// The I/O port of the active CRT controller: 3B4h monochrome, 3D4h colour.
inline constexpr uint16_t crt_port = 0x0063;

inline constexpr uint16_t crt_port_mono = 0x03B4;
inline constexpr uint16_t crt_port_colour = 0x03D4;
inline constexpr uint16_t com1_base = 0x03F8;
inline constexpr uint16_t com2_base = 0x02F8;

// Power-on values. `com_bases` holds 0 for an absent port.
void fill(Memory& memory, const uint16_t (&com_bases)[com_port_count], uint16_t crt_controller_port);
} // namespace bios_data

} // namespace pc
