// The six decoders of DOS packed date and time words.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "tests/support/harness.hpp"

namespace {

using namespace test;

constexpr std::array<const char*, 6> decoders = {"_LFDTAYEAR", "_LFDTAMON", "_LFDTADAY",
                                                 "_LFDTAHOUR", "_LFDTAMIN", "_LFDTASEC"};

using Fields = std::array<int64_t, 6>; // year, month, day, hour, minute, seconds

class DosFields : public ::testing::TestWithParam<std::string> {
protected:
    // Every decoder on one argument.
    Fields decode(Arg arg) {
        Fields got{};
        for (std::size_t i = 0; i < decoders.size(); ++i) {
            Value r = h.call(decoders[i], {arg});
            got[i] = r.is_number() && r.number().integer ? r.number().whole : -999;
        }
        return got;
    }
    Harness h{GetParam()};
};

TEST_P(DosFields, EachFieldFromTheWordLowByteFirst) {
    struct Case {
        std::string bytes;
        Fields want;
    } cases[] = {
        // 2000-01-01 as a date; 12:34:56 as a time.
        {"\x21\x28", {2000, 1, 1, 5, 1, 2}},
        {"\x5C\x64", {2030, 2, 28, 12, 34, 56}},
        // Every bit set and none: the fields are not range-checked.
        {"\xFF\xFF", {2107, 15, 31, 31, 63, 62}},
        {std::string("\0\0", 2), {1980, 0, 0, 0, 0, 0}},
        // A zero low byte does not end the word.
        {std::string("\0\x28", 2), {2000, 0, 0, 5, 0, 0}},
        // Bytes after the second change nothing.
        {"\x5C\x64\xFF\xFF", {2030, 2, 28, 12, 34, 56}},
        // One character: its NUL is the high byte.
        {"A", {1980, 2, 1, 0, 2, 2}},
        {"\xFF", {1980, 7, 31, 0, 7, 62}},
        // Empty: the NUL is the low byte and the high byte is taken as 0.
        {"", {1980, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(str(c.bytes)), c.want) << "bytes of length " << c.bytes.size();
        Value var = str(c.bytes);
        EXPECT_EQ(decode(Arg::by_ref(var)), c.want) << "by reference, length " << c.bytes.size();
        EXPECT_EQ(var, str(c.bytes));
    }
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(DosFields, AnythingButAStringGivesZero) {
    const Fields zero{};
    const Value others[] = {num(0x2821), real(8225.0), Value::date(2451545), yes(), arr({str("\x21\x28")}), Value{}};
    for (std::size_t i = 0; i < std::size(others); ++i) EXPECT_EQ(decode(others[i]), zero) << "value " << i;
    Fields none{};
    for (std::size_t i = 0; i < decoders.size(); ++i) none[i] = h.call(decoders[i]).number().whole;
    EXPECT_EQ(none, zero);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(DosFields, FurtherParametersAreIgnored) {
    for (const char* name : decoders)
        EXPECT_EQ(h.call(name, {str("\x5C\x64"), num(1), str("\xFF\xFF")}), h.call(name, {str("\x5C\x64")}));
    EXPECT_LEDGER_CLEAN(h);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DosFields, ::testing::ValuesIn(profile_names()), [](const auto& param) {
    std::string name = param.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
