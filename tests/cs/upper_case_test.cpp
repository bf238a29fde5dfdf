// Kamenický text in capitals.
#include <gtest/gtest.h>

#include "tests/cs/fixture.hpp"

namespace cs_test {
namespace {

using UpperCase = OnEachMode;

// The input leaves out 00h because a NUL would end the text early. The other 255 values run
// through in one call, so bytes that must stay are checked along with those that change.
TEST_P(UpperCase, EveryByteOnceAgainstTheUpperCaseTable) {
    EXPECT_EQ(call("CS_UPPKAM", every_byte()), mapped(every_byte(), upper_map()));
}

// The wanted bytes are spelled out here and do not come from upper_map(), so they check the
// function independently of it. In the first row 6Bh loses 20h to give 4Bh, while 96h and A4h
// become A6h and A5h.
TEST_P(UpperCase, Words) {
    struct Case {
        std::string text;
        std::string want;
        const char* why;
    } cases[] = {
        {bytes({0x6B, 0x96, 0xA4}), bytes({0x4B, 0xA6, 0xA5}), "kůň"},
        {bytes({0x83, 0xA0, 0x62, 0x65, 0x6C}), bytes({0x85, 0x8F, 0x42, 0x45, 0x4C}), "ďábel"},
        {bytes({0x8C, 0xA3, 0x62, 0x69, 0x9F}), bytes({0x8C, 0x97, 0x42, 0x49, 0x86}),
         "ľúbiť: the Slovak l with caron stays small"},
        {bytes({0x81, 0x84, 0x8C, 0x8D, 0x93, 0x94, 0xAA}), bytes({0x81, 0x84, 0x8C, 0x8D, 0x93, 0x94, 0xAA}),
         "ü ä ľ ĺ ô ö ŕ have no capital here"},
        {"KUN 0-9 .,;!?@[`{~", "KUN 0-9 .,;!?@[`{~", "capitals, digits and signs stay"},
        {bytes({0x80, 0x8F, 0x92, 0xAB, 0xFF}), bytes({0x80, 0x8F, 0x92, 0xAB, 0xFF}),
         "Czech capitals and bytes from AAh stay"},
        {bytes({0x61, 0x41}), "AA", "a capital made from a small letter is not looked up again"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("CS_UPPKAM", c.text), c.want) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Modes, UpperCase, ::testing::ValuesIn(both_modes), mode_name);

} // namespace
} // namespace cs_test
