// Kamenický and code page 852: the conversions and the removal of the Czech
// diacritics, byte by byte.
#include <iconv.h>

#include <gtest/gtest.h>

#include <set>

#include "tests/cs/fixture.hpp"

namespace cs_test {
namespace {

// A code page 852 byte as UTF-8, by the C library's converter.
std::string cp852_as_utf8(uint8_t byte) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", "CP852");
    // Failure is the value -1 cast to the handle type, not a null pointer. The text returned here
    // equals no letter, so the test fails and shows the reason.
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP852 converter>";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    // iconv moves the pointers and lowers the counts as it works, so it gets copies and the arrays
    // stay reachable.
    char* in_at = in;
    char* out_at = out;
    size_t in_left = 1, out_left = sizeof out;
    size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return "<not converted>";
    // The length is what was used of the 8 bytes: a letter of two UTF-8 bytes leaves 6 and gives
    // 2.
    return std::string(out, sizeof out - out_left);
}

using CodePages = OnEachMode;

// The C library serves as a reference from outside: a wrong code page 852 byte in the letter table
// would pass a check against that table, but not this one.
TEST_P(CodePages, KamlatGivesTheLettersThatCodePage852Means) {
    for (const auto& row : letter_rows) {
        std::string got = call("CS_KAMLAT", bytes({row.kamenicky}));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(cp852_as_utf8(static_cast<uint8_t>(got[0])), row.letter);
    }
}

TEST_P(CodePages, EveryByteOnceAgainstTheLetterTable) {
    for (const auto& f : text_functions()) {
        // These two functions are left out of the comparison with the byte map. Comparing as
        // string_view compares the text of the names and not their addresses.
        if (std::string_view(f.name) == "CS_UPPKAM" || std::string_view(f.name) == "CS_ORDKAM") continue;
        EXPECT_EQ(call(f.name, every_byte()), mapped(every_byte(), f.map)) << f.name;
    }
}

// Each row aims at one likely slip. With CS_LATKAM, 9Ch becomes 9Fh and 9Fh becomes 87h, so
// replacing one letter after another over the whole string would wrongly turn both into 87h.
TEST_P(CodePages, CasesThatCatchFaults) {
    struct Case {
        const char* function;
        std::string text;
        std::string want;
        const char* why;
    } cases[] = {
        {"CS_REMKAM", bytes({0x87, 0x00, 0x87, 0x41}), "c", "the result ends at the first NUL"},
        {"CS_REMKAM", bytes({0x9E, 0x65, 0xA9, 0x69, 0x63, 0x68, 0x61}), "Rericha", "bytes below 80h stay"},
        {"CS_LATKAM", bytes({0x9C, 0x9F}), bytes({0x9F, 0x87}), "a written byte is not looked up again"},
        {"CS_KAMLAT", bytes({0x9F, 0x87}), bytes({0x9C, 0x9F}), "nor the other way"},
        {"CS_KAMLAT", bytes({0x82, 0x90, 0xA0, 0xA1, 0xA2, 0xA3}), bytes({0x82, 0x90, 0xA0, 0xA1, 0xA2, 0xA3}),
         "é É á í ó ú have one byte in both pages"},
        {"CS_LATKAM", bytes({0x82, 0x90, 0xA0, 0xA1, 0xA2, 0xA3}), bytes({0x82, 0x90, 0xA0, 0xA1, 0xA2, 0xA3}),
         "é É á í ó ú have one byte in both pages"},
        {"CS_REMKAM", bytes({0x8C}), bytes({0x8C}), "the Slovak l with caron keeps it"},
        {"CS_REMLAT", bytes({0x96}), bytes({0x96}), "the Slovak l with caron keeps it"},
        {"CS_KAMLAT", bytes({0x81, 0x84, 0x8E, 0x93, 0x94, 0x99, 0x9A}), bytes({0x81, 0x84, 0x8E, 0x93, 0x94, 0x99, 0x9A}),
         "German letters and o with circumflex pass"},
        {"CS_KAMLAT", bytes({0x8A, 0x8C, 0x8D, 0x9C, 0xA7, 0xAA, 0xAB}), bytes({0x8A, 0x8C, 0x8D, 0x9C, 0xA7, 0xAA, 0xAB}),
         "the other Slovak letters pass unchanged"},
        {"CS_REMLAT", bytes({0x00, 0xAC}), "", "a NUL first gives the empty string"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.function, c.text), c.want) << c.function << ": " << c.why;
}

// A conversion passes bytes outside its table unchanged, so two bytes can end up as one and the
// way back cannot tell them apart. The sets must match exactly: a byte that unexpectedly survives
// fails as well as one that is newly lost.
TEST_P(CodePages, RoundTripsLoseExactlyTheBytesOfOnlyOneColumn) {
    struct Trip {
        const char* first;
        const char* second;
        std::set<int> lost;
    } trips[] = {
        {"CS_LATKAM", "CS_KAMLAT",
         {0x80, 0x83, 0x86, 0x87, 0x88, 0x89, 0x8B, 0x8F, 0x91, 0x92, 0x95, 0x96,
          0x97, 0x98, 0x9D, 0x9E, 0xA4, 0xA5, 0xA8, 0xA9}},
        {"CS_KAMLAT", "CS_LATKAM",
         {0x9C, 0xA7, 0xAC, 0xB5, 0xB7, 0xD2, 0xD4, 0xD5, 0xD6, 0xD8, 0xDE, 0xE0,
          0xE5, 0xE6, 0xE7, 0xE9, 0xEC, 0xED, 0xFC, 0xFD}},
    };
    for (const auto& t : trips) {
        std::string back = call(t.second, call(t.first, every_byte()));
        // Stops before the loop below indexes the result, which needs all 255 bytes.
        ASSERT_EQ(back.size(), 255u);
        std::set<int> lost;
        // Byte b stands at index b - 1, because the text starts at 1. Zero is left out, since a
        // NUL would end the result.
        for (int b = 1; b < 256; ++b)
            if (static_cast<uint8_t>(back[b - 1]) != b) lost.insert(b);
        EXPECT_EQ(lost, t.lost) << t.second << " after " << t.first;
    }
    // The two examples: Ç of code page 852 comes back as Kamenický Č's 852
    // byte, and Kamenický Ľ comes back as ť.
    EXPECT_EQ(call("CS_KAMLAT", call("CS_LATKAM", bytes({0x80}))), bytes({0xAC}));
    // CS_KAMLAT passes 9Ch unchanged, and CS_LATKAM then reads it as the code page 852 letter ť,
    // which is 9Fh in Kamenický.
    EXPECT_EQ(call("CS_LATKAM", call("CS_KAMLAT", bytes({0x9C}))), bytes({0x9F}));
}

TEST_P(CodePages, OneCzechTextInEitherPageLosesItsDiacriticsAlike) {
    std::string kamenicky, cp852, plain;
    // The three strings grow in step, so each position holds the same letter in both pages and its
    // plain form.
    for (const auto& row : letter_rows) {
        kamenicky += static_cast<char>(row.kamenicky);
        cp852 += static_cast<char>(row.cp852);
        plain += row.plain;
    }
    // Characters below 80h are the same in both pages and have to pass every conversion untouched,
    // also after a run of replaced letters.
    kamenicky += " 1-9";
    cp852 += " 1-9";
    plain += " 1-9";
    EXPECT_EQ(call("CS_REMKAM", kamenicky), plain);
    EXPECT_EQ(call("CS_REMLAT", cp852), plain);
    EXPECT_EQ(call("CS_KAMLAT", kamenicky), cp852);
    EXPECT_EQ(call("CS_LATKAM", cp852), kamenicky);
}

// Runs every test of the suite once for each mode; without this line the parameterised tests would
// have no values to run with.
INSTANTIATE_TEST_SUITE_P(Modes, CodePages, ::testing::ValuesIn(both_modes), mode_name);

} // namespace
} // namespace cs_test
