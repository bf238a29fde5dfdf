#include "platform/pc/arena.hpp"

#include <algorithm>

namespace pc {

Arena::Arena(uint32_t begin, uint32_t end) : begin_(begin), end_(end) {
    if (end > begin) free_[begin] = end - begin;
}

std::optional<uint32_t> Arena::allocate(uint32_t bytes) {
    uint64_t rounded = (uint64_t{std::max<uint32_t>(bytes, 1)} + paragraph - 1) / paragraph * paragraph;
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < rounded) continue;
        uint32_t start = it->first;
        uint32_t size = static_cast<uint32_t>(rounded);
        uint32_t left = it->second - size;
        free_.erase(it);
        if (left) free_[start + size] = left;
        used_[start] = size;
        in_use_ += size;
        return start;
    }
    return std::nullopt;
}

bool Arena::free(uint32_t linear) {
    auto it = used_.find(linear);
    if (it == used_.end()) return false;
    uint32_t start = it->first, size = it->second;
    in_use_ -= size;
    used_.erase(it);
    auto next = free_.lower_bound(start);
    if (next != free_.end() && start + size == next->first) {
        size += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            prev->second += size;
            return true;
        }
    }
    free_[start] = size;
    return true;
}

uint32_t Arena::block_size(uint32_t linear) const {
    auto it = used_.find(linear);
    return it == used_.end() ? 0 : it->second;
}

uint32_t Arena::largest_free() const {
    uint32_t best = 0;
    for (const auto& [start, size] : free_) best = std::max(best, size);
    return best;
}

} // namespace pc
