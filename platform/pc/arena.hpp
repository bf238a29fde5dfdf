#pragma once
// A first-fit allocator of paragraph-aligned blocks over a range of linear
// memory. Bookkeeping lives on the host; the blocks are simulated memory. The
// run time's memory and the free DOS memory are arenas.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pc {

class Arena {
public:
    static constexpr uint32_t paragraph = 16;

    Arena(uint32_t begin, uint32_t end);

    // A block of at least `bytes` bytes (at least one paragraph), or nothing.
    std::optional<uint32_t> allocate(uint32_t bytes);
    // The same, taken from the end of the highest range that fits, so that
    // short-lived blocks gather at the top, away from the others.
    std::optional<uint32_t> allocate_from_top(uint32_t bytes);
    bool free(uint32_t linear);
    // The size reserved for the block that starts at `linear`, 0 if none does.
    uint32_t block_size(uint32_t linear) const;

    uint32_t begin() const { return begin_; }
    uint32_t end() const { return end_; }
    uint32_t largest_free() const;
    uint32_t bytes_in_use() const { return in_use_; }
    std::size_t blocks() const { return used_.size(); }

private:
    using Ranges = std::map<uint32_t, uint32_t>;
    // Nodes of the two maps are handed between them and kept when freed, so
    // that the allocations of a steady run of calls allocate no host memory.
    void add(Ranges& ranges, Ranges::const_iterator hint, uint32_t key, uint32_t value);
    void keep(Ranges::node_type node);
    static uint32_t rounded_size(uint32_t bytes);
    void mark_used(uint32_t start, uint32_t size);

    static constexpr std::size_t most_nodes_kept = 64;

    uint32_t begin_, end_;
    // Free ranges by their end: a block taken from the front of a range, or
    // given back just before one, changes the range's start and not its key.
    Ranges free_; // end -> start
    Ranges used_; // start -> size
    std::vector<Ranges::node_type> spare_nodes_;
    uint32_t in_use_ = 0;
};

} // namespace pc
