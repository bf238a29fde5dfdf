// LL_ISBITON: the low 16 bits of the value, the bit number as an unsigned
// word, and .F. for every call that lacks two numbers.
#include "lowlevel/bits.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/harness.hpp"

namespace {

using namespace test;

// Both numbers are cut to 16 bits, but the bit number is not cut to 0..15. 65536 as a value leaves
// 0, and as a bit number it wraps to bit 0, which is set in 1. Bit -1 becomes 65535, beyond the
// word, so the answer is false even for a value with all bits set. Fractions are dropped: 6.9 and
// 2.9 ask for bit 2 of 6.
TEST(IsBitOn, TheBitsOfTheLow16BitsOfTheValue) {
    struct Case {
        Value value, bit;
        bool on;
    } cases[] = {
        {num(5), num(0), true},      {num(5), num(1), false},     {num(5), num(2), true},
        {num(-1), num(15), true},    {num(32768), num(15), true}, {num(32767), num(15), false},
        {num(65536), num(0), false}, {num(65537), num(0), true},  {num(1), num(16), false},
        {num(-1), num(-1), false},   {num(-1), num(65535), false}, {num(1), num(65536), true},
        {real(6.9), real(2.9), true}, {num(6), num(0), false},    {num(0), num(0), false},
    };
    Harness h;
    for (const auto& c : cases) {
        EXPECT_EQ(h.call("LL_ISBITON", {c.value, c.bit}), Value::logical(c.on))
            << c.value.number().as_double() << ", bit " << c.bit.number().as_double();
    }
    EXPECT_LEDGER_CLEAN(h);
}

TEST(IsBitOn, WithoutTwoNumbersTheAnswerIsFalse) {
    const std::vector<std::vector<Arg>> calls = {
        {},
        {num(5)},
        {Value{}, num(0)},
        {num(5), Value{}},
        {str("5"), num(0)},
        {num(5), str("0")},
        {yes(), num(0)},
        {num(5), arr({num(0)})},
    };
    Harness h;
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(h.call("LL_ISBITON", calls[i]), no()) << "call " << i;
    EXPECT_LEDGER_CLEAN(h);
}

TEST(IsBitOn, NumbersByReferenceAreReadAndAThirdArgumentChangesNothing) {
    Harness h;
    Value value = num(4), bit = num(2);
    EXPECT_EQ(h.call("LL_ISBITON", {Arg::by_ref(value), Arg::by_ref(bit), str("x")}), yes());
    // The native reads through the reference and must not write its 16-bit view back to the
    // caller's variable.
    EXPECT_EQ(value, num(4));
    EXPECT_LEDGER_CLEAN(h);
}

} // namespace
