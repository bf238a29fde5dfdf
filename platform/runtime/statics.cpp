/*
 * Keeps one process-wide list of load images and gives each the next even offset, in order of
 * registration.
 */
#include "platform/runtime/statics.hpp"

#include <stdexcept>

namespace runtime {

namespace {
std::vector<StaticImage>& images() {
    // Created on first use, so a static initialiser in another source file can register before
    // this file's own have run.
    static std::vector<StaticImage> list;
    return list;
}
uint32_t& next_offset() {
    static uint32_t offset = statics_base_offset;
    return offset;
}
} // namespace

uint16_t register_static(std::span<const uint8_t> load_value) {
    // An odd end is rounded up: 0x0103 gives 0x0104.
    uint32_t offset = (next_offset() + 1) & ~1u; // word-aligned
    if (offset + load_value.size() > 0xF000) throw std::length_error("static data exceeds the data segment");
    images().push_back({static_cast<uint16_t>(offset), {load_value.begin(), load_value.end()}});
    next_offset() = offset + static_cast<uint32_t>(load_value.size());
    return static_cast<uint16_t>(offset);
}

const std::vector<StaticImage>& registered_statics() { return images(); }

} // namespace runtime
