// The paragraph allocator: first fit by address (or from the top), rounding
// to paragraphs, and free ranges joined on both sides, checked against a
// paragraph-by-paragraph model through a long mixed run.
#include "platform/pc/arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr uint32_t base = 0x10000;

TEST(Arena, TakesTheFirstRangeThatFitsRoundedToParagraphs) {
    pc::Arena arena(base, base + 0x100);
    auto a = arena.allocate(0);  // one paragraph even for nothing
    auto b = arena.allocate(17); // two
    auto c = arena.allocate(16);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, base);
    EXPECT_EQ(*b, base + 0x10);
    EXPECT_EQ(*c, base + 0x30);
    EXPECT_EQ(arena.block_size(*b), 32u);
    EXPECT_EQ(arena.bytes_in_use(), 64u);

    ASSERT_TRUE(arena.free(*b));
    EXPECT_EQ(*arena.allocate(16), base + 0x10); // the hole b left comes first
    EXPECT_EQ(*arena.allocate(16), base + 0x20); // and fits once more exactly
    EXPECT_EQ(*arena.allocate(16), base + 0x40); // then the tail
    EXPECT_FALSE(arena.free(base + 0x08));       // not the start of a block
    EXPECT_FALSE(arena.allocate(0x100));
}

TEST(Arena, JoinsAFreedBlockWithTheRangesOnBothSides) {
    pc::Arena arena(base, base + 0x50);
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(*arena.allocate(16));
    EXPECT_FALSE(arena.allocate(1));
    arena.free(blocks[1]);
    arena.free(blocks[3]);
    EXPECT_EQ(arena.largest_free(), 16u);
    arena.free(blocks[2]); // joins both neighbours: 48 bytes from blocks[1]
    EXPECT_EQ(arena.largest_free(), 48u);
    EXPECT_EQ(*arena.allocate(48), blocks[1]);
    arena.free(blocks[4]); // joins nothing after it: the arena's end
    arena.free(blocks[0]);
    EXPECT_EQ(arena.blocks(), 1u);
    EXPECT_EQ(arena.largest_free(), 16u);
}

// The same run on the arena and on a map of paragraphs must hand out the same
// addresses and agree on what is free.
TEST(Arena, AgreesWithAParagraphModelThroughAMixedRun) {
    constexpr uint32_t paragraphs = 256;
    pc::Arena arena(base, base + paragraphs * 16);
    std::vector<int> owner(paragraphs, -1);
    std::map<uint32_t, uint32_t> live; // start -> paragraphs
    std::mt19937 random(1234);
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            const auto bytes = static_cast<uint32_t>(random() % 200);
            const uint32_t need = std::max<uint32_t>((bytes + 15) / 16, 1);
            const bool from_top = random() % 4 == 0;
            std::optional<uint32_t> expected;
            for (uint32_t k = 0, run = 0; k < paragraphs; ++k) {
                const uint32_t p = from_top ? paragraphs - 1 - k : k;
                run = owner[p] < 0 ? run + 1 : 0;
                if (run == need) {
                    expected = base + (from_top ? p : p + 1 - need) * 16;
                    break;
                }
            }
            auto got = from_top ? arena.allocate_from_top(bytes) : arena.allocate(bytes);
            ASSERT_EQ(got, expected) << "step " << step;
            if (!got) continue;
            const uint32_t first = (*got - base) / 16;
            for (uint32_t p = first; p < first + need; ++p) owner[p] = step;
            live[*got] = need;
        } else {
            auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
            ASSERT_TRUE(arena.free(it->first));
            const uint32_t first = (it->first - base) / 16;
            for (uint32_t p = first; p < first + it->second; ++p) owner[p] = -1;
            live.erase(it);
        }
        uint32_t largest = 0;
        for (uint32_t p = 0, run = 0; p < paragraphs; ++p) {
            run = owner[p] < 0 ? run + 1 : 0;
            largest = std::max(largest, run);
        }
        ASSERT_EQ(arena.largest_free(), largest * 16) << "step " << step;
        ASSERT_EQ(arena.blocks(), live.size());
    }
}

} // namespace
