#pragma once
// The run time's memory in simulated memory: the fixed heap (_xgrab), the
// virtual memory of movable segments (_xvalloc) and the string space. In real
// mode it lies in conventional memory and a block's far pointer is its
// paragraph; in protected mode it lies in extended memory and every block has
// a selector of its own whose limit is the block's last byte, so that a run
// past the end faults.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/arena.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/sorted_table.hpp"
#include "platform/runtime/text.hpp"

namespace runtime {

struct MemorySettings {
    // The most the fixed heap serves at once, all blocks together.
    uint32_t fixed_heap_bytes = 256 * 1024;
    // Test switches: every unlocked segment moves; _xvlock gives null.
    bool vm_moves_on_unlock = false;
    bool vm_lock_fails = false;
};

inline constexpr uint32_t max_fixed_block_bytes = 64504;

class MemoryManager {
public:
    MemoryManager(pc::Machine& machine, const MemorySettings& settings);
    ~MemoryManager();

    pc::FarPtr grab(uint32_t size);   // ends the program with 5304 when it cannot serve
    void free(pc::FarPtr block);      // null is ignored

    uint16_t vm_alloc(uint32_t size); // ends the program with 5304 when exhausted
    pc::FarPtr vm_lock(uint16_t handle);
    void vm_unlock(uint16_t handle);
    void vm_free(uint16_t handle);

    struct Placed {
        uint32_t linear = 0;
        pc::FarPtr ptr;
    };
    // A string of the string space: the bytes and a NUL behind them.
    Placed place_string(std::string_view bytes);
    void release_string(Placed placed);

    // The string of a live value stays placed from one call to the next, as
    // in a run time's string space, so that a value passed again is not
    // copied again. A resident string goes when its value does, when the
    // space is needed, or when more than a few are kept.
    // A null `ptr` when the text has no string kept for it.
    Placed take_resident(const Text& host);
    void keep_resident(Text host, Placed placed);
    void drop_unused_residents();
    void drop_residents();
    std::size_t resident_strings() const { return resident_.size(); }

    std::size_t fixed_blocks() const { return fixed_.size(); }
    uint32_t fixed_bytes() const { return fixed_bytes_; }
    std::size_t vm_segments() const { return segments_.size(); }
    std::size_t vm_locks() const;
    std::size_t string_blocks() const { return strings_; }

    MemorySettings& settings() { return settings_; }

private:
    struct Block {
        uint32_t linear = 0;
        uint32_t size = 0;
        pc::FarPtr ptr;
    };
    struct Segment {
        Block block;
        unsigned locks = 0;
    };
    // Strings come from the top of the memory, blocks and segments from the
    // bottom, so that strings kept between calls do not split what they take.
    enum class Place { bottom, top };
    std::optional<Block> allocate(uint32_t size, Place where = Place::bottom);
    void release(const Block& block);
    [[noreturn]] void exhausted();

    pc::Machine& machine_;
    MemorySettings settings_;
    pc::Arena arena_;
    SortedTable<uint32_t, Block> fixed_; // by packed far pointer
    uint32_t fixed_bytes_ = 0;
    SortedTable<uint16_t, Segment> segments_;
    uint16_t next_handle_ = 1;
    std::size_t strings_ = 0;

    struct Resident {
        Text host;
        Placed where;
    };
    static constexpr std::size_t most_residents = 16;
    static constexpr std::size_t most_resident_bytes = 128 * 1024;
    bool still_placed(const Resident& r) const;
    void release_resident(std::size_t index);
    std::vector<Resident> resident_; // oldest first
    std::size_t resident_bytes_ = 0;
};

} // namespace runtime
