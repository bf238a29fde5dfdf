#pragma once
// A 16-bit far pointer: offset and segment (a selector in protected mode).
#include <compare>
#include <cstdint>

namespace pc {

struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;

    constexpr bool is_null() const { return offset == 0 && segment == 0; }
    constexpr explicit operator bool() const { return !is_null(); }
    constexpr uint32_t packed() const { return (uint32_t{segment} << 16) | offset; }
    constexpr FarPtr operator+(uint16_t delta) const {
        return FarPtr{static_cast<uint16_t>(offset + delta), segment};
    }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

} // namespace pc
