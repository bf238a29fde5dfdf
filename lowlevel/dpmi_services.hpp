#pragma once
// DPMI as the layer calls it through int 31h: the function numbers it uses
// and the real-mode call structure of function 0300h.
#include <array>
#include <cstdint>

namespace lowlevel::dpmi_services {

inline constexpr uint8_t interrupt = 0x31;

namespace service {
inline constexpr uint16_t allocate_descriptors = 0x0000;
inline constexpr uint16_t free_descriptor = 0x0001;
inline constexpr uint16_t get_segment_base = 0x0006;
inline constexpr uint16_t set_segment_base = 0x0007;
inline constexpr uint16_t set_segment_limit = 0x0008;
inline constexpr uint16_t allocate_dos_memory = 0x0100;
inline constexpr uint16_t free_dos_memory = 0x0101;
inline constexpr uint16_t simulate_real_mode_interrupt = 0x0300;
} // namespace service

// The DPMI real-mode call structure of function 0300h, little-endian.
namespace call {
inline constexpr uint16_t edi = 0x00;
inline constexpr uint16_t esi = 0x04;
inline constexpr uint16_t ebp = 0x08;
inline constexpr uint16_t reserved = 0x0C;
inline constexpr uint16_t ebx = 0x10;
inline constexpr uint16_t edx = 0x14;
inline constexpr uint16_t ecx = 0x18;
inline constexpr uint16_t eax = 0x1C;
inline constexpr uint16_t flags = 0x20;
inline constexpr uint16_t es = 0x22;
inline constexpr uint16_t ds = 0x24;
inline constexpr uint16_t fs = 0x26;
inline constexpr uint16_t gs = 0x28;
inline constexpr uint16_t ip = 0x2A;
inline constexpr uint16_t cs = 0x2C;
inline constexpr uint16_t sp = 0x2E;
inline constexpr uint16_t ss = 0x30;
inline constexpr uint16_t size = 0x32;
static_assert(size == 50);

// The fields in order with their widths: they must tile the structure.
struct Extent {
    uint16_t offset, width;
};
inline constexpr std::array<Extent, 17> layout{{{edi, 4}, {esi, 4}, {ebp, 4}, {reserved, 4}, {ebx, 4}, {edx, 4},
                                         {ecx, 4}, {eax, 4}, {flags, 2}, {es, 2}, {ds, 2}, {fs, 2},
                                         {gs, 2}, {ip, 2}, {cs, 2}, {sp, 2}, {ss, 2}}};
constexpr bool tiles_the_structure() {
    uint16_t next = 0;
    for (const auto& field : layout) {
        if (field.offset != next) return false;
        next = static_cast<uint16_t>(next + field.width);
    }
    return next == size;
}
static_assert(tiles_the_structure());
} // namespace call

} // namespace lowlevel::dpmi_services
