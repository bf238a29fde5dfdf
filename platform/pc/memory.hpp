#pragma once
// Linear memory of the simulated PC: the first megabyte, the high memory area
// and extended memory. Every access is range-checked; a bad range raises
// pc::Fault and never touches host memory outside the buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pc {

namespace layout {
inline constexpr uint32_t ivt = 0x00000;
inline constexpr uint32_t bios_data = 0x00400;
inline constexpr uint32_t one_megabyte = 0x100000;
inline constexpr uint32_t high_memory_end = 0x10FFF0; // FFFF:FFFF + 1
} // namespace layout

class Memory {
public:
    explicit Memory(uint32_t size_bytes);

    uint32_t size() const { return size_; }

    // The bytes [linear, linear + length); faults when any lies outside memory.
    std::span<uint8_t> span(uint32_t linear, uint32_t length) {
        if (linear > size_ || length > size_ - linear) [[unlikely]]
            outside(linear, length);
        return {bytes_.get() + linear, length};
    }

    uint8_t read8(uint32_t linear) { return span(linear, 1)[0]; }
    uint16_t read16(uint32_t linear);
    uint32_t read32(uint32_t linear);
    void write8(uint32_t linear, uint8_t value) { span(linear, 1)[0] = value; }
    void write16(uint32_t linear, uint16_t value);
    void write32(uint32_t linear, uint32_t value);

private:
    [[noreturn]] static void outside(uint32_t linear, uint32_t length);
    struct Free {
        void operator()(uint8_t* p) const;
    };
    uint32_t size_;
    std::unique_ptr<uint8_t, Free> bytes_;
};

} // namespace pc
