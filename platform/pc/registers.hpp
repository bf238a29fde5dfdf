/*
 * Keeps each 16-bit register as one word and derives the byte halves by shifting and masking, so a
 * half and its word can't disagree. The flag constants are masks into the flags word, which the
 * setters change one mask at a time.
 */
#pragma once
// The CPU's registers as the layer sees them, and the flag bits it uses.
#include <cstdint>

namespace pc {

namespace flag {
inline constexpr uint16_t carry = 1u << 0;
inline constexpr uint16_t parity = 1u << 2;
inline constexpr uint16_t auxiliary = 1u << 4;
inline constexpr uint16_t zero = 1u << 6;
inline constexpr uint16_t sign = 1u << 7;
inline constexpr uint16_t trap = 1u << 8;
inline constexpr uint16_t interrupt = 1u << 9;
inline constexpr uint16_t direction = 1u << 10;
inline constexpr uint16_t overflow = 1u << 11;
// Two bits wide, bits 12 and 13: a level from 0 to 3 is (flags & iopl_mask) >> 12.
inline constexpr uint16_t iopl_mask = 0x3000;
// The flags that arithmetic sets; trap, interrupt and direction are control bits and stay out.
inline constexpr uint16_t status_mask = carry | parity | auxiliary | zero | sign | overflow;
// Bit 1 always reads as 1 on the 8086 family.
inline constexpr uint16_t always_one = 1u << 1;
} // namespace flag

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0, cs = 0;
    uint16_t ip = 0, flags = flag::always_one;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    // The other half is kept: AX = 1680h with v = 0 becomes 1600h.
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    bool carry() const { return flags & flag::carry; }
    void set_carry(bool on) { set_flag(flag::carry, on); }
    void set_zero(bool on) { set_flag(flag::zero, on); }
    // Takes a mask, not a bit number: from flags 0002h, setting carry gives 0003h and clearing it
    // gives 0002h again.
    void set_flag(uint16_t bit, bool on) {
        flags = static_cast<uint16_t>(on ? (flags | bit) : (flags & ~bit));
    }
};

} // namespace pc
