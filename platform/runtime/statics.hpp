#pragma once
// The layer's static data: each static registers its size and load value once
// at start-up; every program run lays them out afresh in its data segment.
#include <cstdint>
#include <span>
#include <vector>

namespace runtime {

inline constexpr uint16_t statics_base_offset = 0x0100;

// Registers a static of the given load value; gives its offset in the data
// segment.
uint16_t register_static(std::span<const uint8_t> load_value);

struct StaticImage {
    uint16_t offset;
    std::vector<uint8_t> load_value;
};
const std::vector<StaticImage>& registered_statics();

} // namespace runtime
