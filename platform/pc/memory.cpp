#include "platform/pc/memory.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/pc/errors.hpp"

namespace pc {

void Memory::Free::operator()(uint8_t* p) const { std::free(p); }

Memory::Memory(uint32_t size_bytes)
    // calloc leaves untouched pages unmapped, so a machine with megabytes of
    // memory costs only what it uses.
    : size_(size_bytes), bytes_(static_cast<uint8_t*>(std::calloc(size_bytes, 1))) {
    if (!bytes_) throw std::bad_alloc();
}

void Memory::outside(uint32_t linear, uint32_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "memory access at %06Xh of %u bytes outside memory", linear, length);
    throw Fault(text);
}

uint16_t Memory::read16(uint32_t linear) {
    auto b = span(linear, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Memory::read32(uint32_t linear) {
    auto b = span(linear, 4);
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

void Memory::write16(uint32_t linear, uint16_t value) {
    auto b = span(linear, 2);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}

void Memory::write32(uint32_t linear, uint32_t value) {
    auto b = span(linear, 4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace pc
