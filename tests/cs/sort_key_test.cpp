// The Czech sort key: its key table, the ch pairs and the order it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cs/sort_weights.hpp"
#include "tests/cs/fixture.hpp"

namespace cs_test {
namespace {

using SortKey = OnEachMode;

// Each entry is the key byte of its byte minus the byte: zero for 00h-40h and
// AAh-FFh, never zero between.
TEST(SortWeights, EachEntryIsTheKeyMinusTheByte) {
    static_assert(std::is_same_v<std::decay_t<decltype(cs::sort_weights[0])>, int16_t>);
    const ByteMap keys = key_map();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(cs::sort_weights[b], keys[b] - b) << std::hex << b;
        EXPECT_EQ(cs::sort_weights[b] == 0, b <= 0x40 || b >= 0xAA) << std::hex << b;
    }
}

TEST_P(SortKey, EveryByteOnceAgainstTheKeyTable) {
    EXPECT_EQ(call("CS_ORDKAM", every_byte()), mapped(every_byte(), key_map()));
}

TEST_P(SortKey, Keys) {
    struct Case {
        std::string text;
        std::string want;
        const char* why;
    } cases[] = {
        {"chata", bytes({0x5B, 0x68, 0x41, 0x7D, 0x41}), "a ch pair keeps its h"},
        {"Chata", bytes({0x5C, 0x68, 0x41, 0x7D, 0x41}), "capital C begins a pair"},
        {"CHATA", bytes({0x5C, 0x48, 0x43, 0x7E, 0x43}), "so does CH"},
        {"cH", bytes({0x5B, 0x48}), "c H is a pair"},
        {"abc", bytes({0x41, 0x45, 0x47}), "a c at the end keys alone"},
        {"abC", bytes({0x41, 0x45, 0x48}), "a C at the end keys alone"},
        {"cch", bytes({0x47, 0x5B, 0x68}), "the pair is the second c with the h"},
        {"chch", bytes({0x5B, 0x68, 0x5B, 0x68}), "two pairs"},
        {"hch", bytes({0x59, 0x5B, 0x68}), "a pair at the end"},
        {"chh", bytes({0x5B, 0x68, 0x59}), "the h after a pair keys as h"},
        {"cd", bytes({0x47, 0x4B}), "c before another letter keys alone"},
        {"1a", bytes({0x31, 0x41}), "bytes up to 40h key as themselves"},
        {" !09@", " !09@", "space, digits and signs keep their value"},
        {bytes({0x5B, 0x5C}), bytes({0x96, 0x97}), "5Bh and 5Ch never give a ch key"},
        {bytes({0xAA, 0x9A}), bytes({0xAA, 0xAA}), "r with acute and U with diaeresis share a key"},
        {bytes({0x63, 0x00, 0x68}), bytes({0x47}), "the NUL ends the text before the h"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("CS_ORDKAM", c.text), c.want) << c.text << ": " << c.why;
}

TEST_P(SortKey, ThreeKeysAreSharedAndSomeHaveNoSingleByte) {
    for (auto [one, other] : {std::pair{0x9A, 0xAA}, {0x9C, 0xAB}, {0xA7, 0xAC}}) {
        const std::string a = bytes({'x', one, 'y'});
        const std::string b = bytes({'x', other, 'y'});
        EXPECT_EQ(call("CS_ORDKAM", a), call("CS_ORDKAM", b)) << std::hex << one << " " << other;
    }
    std::string keys = call("CS_ORDKAM", every_byte());
    std::set<uint8_t> seen(keys.begin(), keys.end());
    for (int key : {0x5B, 0x5C, 0x95}) EXPECT_FALSE(seen.count(static_cast<uint8_t>(key))) << std::hex << key;
}

// Sorted by their keys, each list comes out in the order given.
TEST_P(SortKey, KeysSortCzechWords) {
    const std::vector<std::vector<std::string>> lists = {
        {"hrad", "Hrad", "cHata", "chata", "CHATA", "Chata", "ihned"},
        {"cukr", "Cukr", bytes({0x87, 0x61, 0x6A}), bytes({0x80, 0x61, 0x6A}), bytes({0x64, 0x96, 0x6D})},
        {"a", bytes({0xA0}), "A", bytes({0x8F}), "b"},
        {"e", bytes({0x82}), bytes({0x88}), "E", bytes({0x90}), bytes({0x89})},
        {"zz", "{", bytes({0x81}), bytes({0x9C}), bytes({0xA7}), bytes({0xAD})},
    };
    for (const auto& want : lists) {
        std::vector<std::pair<std::string, std::string>> keyed;
        for (auto it = want.rbegin(); it != want.rend(); ++it) keyed.emplace_back(call("CS_ORDKAM", *it), *it);
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::string> got;
        for (const auto& [key, word] : keyed) got.push_back(word);
        EXPECT_EQ(got, want);
    }
}

// The key of a text, worked out from the key table and the ch rule.
std::string expected_key(const std::string& text) {
    std::string key = mapped(text, key_map());
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        bool pair = (text[i] == 'c' || text[i] == 'C') && (text[i + 1] == 'h' || text[i + 1] == 'H');
        if (!pair) continue;
        key[i] = text[i] == 'c' ? '\x5B' : '\x5C';
        key[i + 1] = text[i + 1];
        ++i;
    }
    return key;
}

TEST_P(SortKey, LongTextsAreKeyedWhole) {
    const std::string piece = "Chata cHlup " + bytes({0x87, 0x80, 0xA6, 0x9A}) + " ch";
    for (std::size_t length : {254u, 255u, 256u, 257u, 40000u}) {
        std::string text;
        while (text.size() < length) text += piece;
        text.resize(length);
        // A pair across the place where the local buffer ends.
        if (length >= 256) text.replace(254, 2, "ch");
        EXPECT_EQ(call("CS_ORDKAM", text), expected_key(text)) << length;
    }
}

// Texts of c, C, h, H and another letter, of every length up to 40, so that
// pairs begin and end at every place of the words the key is made in.
TEST_P(SortKey, PairsAnywhereInTexts) {
    const char letters[] = {'c', 'C', 'h', 'H', 'a'};
    uint32_t seed = 12345;
    auto next_letter = [&] {
        seed = seed * 1103515245u + 12345u;
        return letters[(seed >> 16) % 5];
    };
    for (int round = 0; round < 12; ++round) {
        for (std::size_t length = 1; length <= 40; ++length) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text += next_letter();
            EXPECT_EQ(call("CS_ORDKAM", text), expected_key(text)) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SortKey, ::testing::ValuesIn(both_modes), mode_name);

} // namespace
} // namespace cs_test
