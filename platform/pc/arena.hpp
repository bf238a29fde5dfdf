#pragma once
// A first-fit allocator of paragraph-aligned blocks over a range of linear
// memory. Bookkeeping lives on the host; the blocks are simulated memory. The
// run time's memory and the free DOS memory are arenas.
#include <cstdint>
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
    // Both lists are kept in the order of addresses; free ranges never touch
    // (a freed block joins its neighbours). Flat lists: a steady run of calls
    // allocates no host memory, and the few entries stay in one cache line
    // or two.
    struct Range {
        uint32_t start, end;
    };
    struct Block {
        uint32_t start, size;
    };
    static uint32_t rounded_size(uint32_t bytes);
    void mark_used(uint32_t start, uint32_t size);
    std::vector<Block>::const_iterator find_block(uint32_t linear) const;

    uint32_t begin_, end_;
    std::vector<Range> free_;
    std::vector<Block> used_;
    uint32_t in_use_ = 0;
};

} // namespace pc
