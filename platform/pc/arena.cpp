#include "platform/pc/arena.hpp"

#include <algorithm>

namespace pc {

namespace {
constexpr std::size_t entries_reserved = 64;
} // namespace

Arena::Arena(uint32_t begin, uint32_t end) : begin_(begin), end_(end) {
    free_.reserve(entries_reserved);
    used_.reserve(entries_reserved);
    if (end > begin) free_.push_back({begin, end});
}

uint32_t Arena::rounded_size(uint32_t bytes) {
    // At most the 4 GB range itself; a range that large never fits anyway.
    uint64_t rounded = (uint64_t{std::max<uint32_t>(bytes, 1)} + paragraph - 1) / paragraph * paragraph;
    return static_cast<uint32_t>(std::min<uint64_t>(rounded, 0xFFFFFFF0u));
}

void Arena::mark_used(uint32_t start, uint32_t size) {
    auto at = std::lower_bound(used_.begin(), used_.end(), start,
                               [](const Block& b, uint32_t s) { return b.start < s; });
    used_.insert(at, Block{start, size});
    in_use_ += size;
}

std::optional<uint32_t> Arena::allocate(uint32_t bytes) {
    const uint32_t size = rounded_size(bytes);
    // First fit: the free ranges in the order of their addresses.
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        const uint32_t start = it->start;
        if (it->end - start < size) continue;
        if (it->end - start == size) free_.erase(it);
        else it->start = start + size;
        mark_used(start, size);
        return start;
    }
    return std::nullopt;
}

std::optional<uint32_t> Arena::allocate_from_top(uint32_t bytes) {
    const uint32_t size = rounded_size(bytes);
    for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
        if (it->end - it->start < size) continue;
        const uint32_t start = it->end - size;
        if (it->start == start) free_.erase(std::next(it).base());
        else it->end = start;
        mark_used(start, size);
        return start;
    }
    return std::nullopt;
}

std::vector<Arena::Block>::const_iterator Arena::find_block(uint32_t linear) const {
    auto it = std::lower_bound(used_.begin(), used_.end(), linear,
                               [](const Block& b, uint32_t s) { return b.start < s; });
    return it != used_.end() && it->start == linear ? it : used_.end();
}

bool Arena::free(uint32_t linear) {
    auto block = find_block(linear);
    if (block == used_.end()) return false;
    const uint32_t start = block->start;
    const uint32_t end = start + block->size;
    in_use_ -= block->size;
    used_.erase(block);
    // The free range after the block is the first that starts past it; the
    // one before it, if any, is the range before that.
    auto next = std::upper_bound(free_.begin(), free_.end(), start,
                                 [](uint32_t s, const Range& r) { return s < r.start; });
    const bool joins_next = next != free_.end() && next->start == end;
    const bool joins_prev = next != free_.begin() && std::prev(next)->end == start;
    if (joins_next && joins_prev) {
        std::prev(next)->end = next->end;
        free_.erase(next);
    } else if (joins_next) {
        next->start = start;
    } else if (joins_prev) {
        std::prev(next)->end = end;
    } else {
        free_.insert(next, Range{start, end});
    }
    return true;
}

uint32_t Arena::block_size(uint32_t linear) const {
    auto it = find_block(linear);
    return it == used_.end() ? 0 : it->size;
}

uint32_t Arena::largest_free() const {
    uint32_t best = 0;
    for (const auto& r : free_) best = std::max(best, r.end - r.start);
    return best;
}

} // namespace pc
