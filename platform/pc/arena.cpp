#include "platform/pc/arena.hpp"

#include <algorithm>

namespace pc {

Arena::Arena(uint32_t begin, uint32_t end) : begin_(begin), end_(end) {
    if (end > begin) free_[end] = begin;
}

void Arena::add(Ranges& ranges, Ranges::const_iterator hint, uint32_t key, uint32_t value) {
    if (spare_nodes_.empty()) {
        ranges.emplace_hint(hint, key, value);
        return;
    }
    Ranges::node_type node = std::move(spare_nodes_.back());
    spare_nodes_.pop_back();
    node.key() = key;
    node.mapped() = value;
    ranges.insert(hint, std::move(node));
}

void Arena::keep(Ranges::node_type node) {
    if (spare_nodes_.size() < most_nodes_kept) spare_nodes_.push_back(std::move(node));
}

uint32_t Arena::rounded_size(uint32_t bytes) {
    // At most the 4 GB range itself; a range that large never fits anyway.
    uint64_t rounded = (uint64_t{std::max<uint32_t>(bytes, 1)} + paragraph - 1) / paragraph * paragraph;
    return static_cast<uint32_t>(std::min<uint64_t>(rounded, 0xFFFFFFF0u));
}

void Arena::mark_used(uint32_t start, uint32_t size) {
    add(used_, used_.lower_bound(start), start, size);
    in_use_ += size;
}

std::optional<uint32_t> Arena::allocate(uint32_t bytes) {
    const uint32_t size = rounded_size(bytes);
    // First fit: the free ranges in the order of their addresses.
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        const uint32_t start = it->second;
        if (it->first - start < size) continue;
        if (it->first - start == size) keep(free_.extract(it));
        else it->second = start + size;
        mark_used(start, size);
        return start;
    }
    return std::nullopt;
}

std::optional<uint32_t> Arena::allocate_from_top(uint32_t bytes) {
    const uint32_t size = rounded_size(bytes);
    for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
        if (it->first - it->second < size) continue;
        const uint32_t start = it->first - size;
        auto range = std::prev(it.base());
        auto next = std::next(range);
        auto node = free_.extract(range);
        // The range keeps what lies below the block, under its new end.
        if (node.mapped() == start) keep(std::move(node));
        else {
            node.key() = start;
            free_.insert(next, std::move(node));
        }
        mark_used(start, size);
        return start;
    }
    return std::nullopt;
}

bool Arena::free(uint32_t linear) {
    auto it = used_.find(linear);
    if (it == used_.end()) return false;
    const uint32_t start = it->first;
    const uint32_t end = start + it->second;
    in_use_ -= it->second;
    keep(used_.extract(it));
    // The free range after the block is the first that ends past it; the one
    // before it, if any, is the range before that.
    auto next = free_.upper_bound(end);
    auto prev = next == free_.begin() ? free_.end() : std::prev(next);
    const bool joins_next = next != free_.end() && next->second == end;
    const bool joins_prev = prev != free_.end() && prev->first == start;
    if (joins_next && joins_prev) {
        next->second = prev->second;
        keep(free_.extract(prev));
    } else if (joins_next) {
        next->second = start;
    } else if (joins_prev) {
        const uint32_t prev_start = prev->second;
        keep(free_.extract(prev));
        add(free_, next, end, prev_start);
    } else {
        add(free_, next, end, start);
    }
    return true;
}

uint32_t Arena::block_size(uint32_t linear) const {
    auto it = used_.find(linear);
    return it == used_.end() ? 0 : it->second;
}

uint32_t Arena::largest_free() const {
    uint32_t best = 0;
    for (const auto& [end, start] : free_) best = std::max(best, end - start);
    return best;
}

} // namespace pc
