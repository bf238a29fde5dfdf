// Printed values and the round trip: what the printer writes reads back as
// the same value.
#include "platform/runtime/printer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/runtime/environment.hpp"
#include "tests/runtime/test_natives.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;
using runtime::print_value;
using runtime::UnprintableValue;

// Prints values as expression text and evaluates that text again, expecting the same value back.
// expect_round_trip carries most of the tests: it goes through print_value, then the environment's
// evaluate, then print_value once more. The remaining tests pin the exact text of each kind of
// value and the values that must be refused because no text could restore them. Dates are built
// with day_number, whose result is used unchecked, so they must be real calendar days.
Value date(int y, int m, int d) { return Value::date(*runtime::day_number(y, m, d)); }

struct Printer : ::testing::Test {
    Harness h{pc::MachineConfig{}, {}, test_symbols()};
    runtime::Environment env{*h.program};

    void expect_round_trip(const Value& v) {
        std::string text = print_value(v);
        Value back = env.evaluate(text);
        EXPECT_EQ(back, v) << text;
        // Printing the value read back must also give identical text, so a second trip changes
        // nothing.
        EXPECT_EQ(print_value(back), text);
    }
};

TEST_F(Printer, WritesEachKind) {
    // Only printable ASCII other than the double quote stays between quotes. Other bytes become
    // CHR(n) terms joined by +, with no empty quotes left at either end.
    struct Case {
        Value v;
        std::string_view want;
    } cases[] = {
        {str(""), R"("")"},
        {str("abc"), R"("abc")"},
        {str("a\"b"), R"("a"+CHR(34)+"b")"},
        {str("ab\r\n"), R"("ab"+CHR(13)+CHR(10))"},
        {str("\x01\x7F\x80 ~"), R"(CHR(1)+CHR(127)+CHR(128)+" ~")"},
        {str("k\x96\xA4"), R"("k"+CHR(150)+CHR(164))"},
        {num(0), "0"},
        {num(-5), "-5"},
        {num(70000), "70000"},
        {real(1.5, 2), "1.50"},
        {real(-0.25, 2), "-0.25"},
        {real(2, 0), "2"},
        {real(1.0 / 3, 4), "0.3333"},
        {yes(), ".T."},
        {no(), ".F."},
        {Value{}, "NIL"},
        {date(2024, 2, 29), R"(STOD("20240229"))"},
        {Value::date(0), R"(STOD(""))"},
        {arr({}), "{}"},
        {arr({num(1), str("a"), arr({Value{}, arr({})})}), R"({1, "a", {NIL, {}}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(print_value(c.v), c.want);
}

TEST_F(Printer, EveryByteReadsBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        expect_round_trip(str(one));
        all += one;
    }
    expect_round_trip(str(all));
    // The longest string in its longest form: each byte prints as the eight characters of
    // CHR(255), which makes nearly 590000 characters with the plus signs.
    expect_round_trip(str(std::string(runtime::max_string_bytes, '\xFF')));
}

TEST_F(Printer, NumbersReadBack) {
    constexpr auto most = std::numeric_limits<int64_t>::max();
    // Its digits without the minus sign are one more than the largest positive value, so the
    // reader must not lose it to a real.
    constexpr auto least = std::numeric_limits<int64_t>::min();
    // 1e20 with no decimals prints as a bare whole number, but one too large for 64 bits, so it
    // reads back as a real. 255 decimals, as for 0.1, is the most the reader accepts.
    for (Value v : {num(0), num(1), num(-1), num(4464), num(most), num(least), real(1.5, 1), real(1.5, 2),
                    real(-1.5, 1), real(123.456, 3), real(0.5, 5), real(2, 1), real(-0.0, 1), real(1e20, 0),
                    real(-1e300, 2), real(1e-10, 10), real(0.1, 255)})
        expect_round_trip(v);
}

TEST_F(Printer, DatesReadBack) {
    for (Value v : {date(2024, 2, 29), date(100, 1, 1), date(2999, 12, 31), date(1999, 12, 31), Value::date(0)})
        expect_round_trip(v);
}

TEST_F(Printer, ArraysReadBackNestedAsDeepAsTheReaderTakes) {
    expect_round_trip(arr({}));
    expect_round_trip(arr({arr({})}));
    expect_round_trip(arr({Value{}, yes(), no(), num(-3), real(2.25, 2), str("x\ty"), date(2024, 1, 31),
                           Value::date(0), arr({num(1), arr({str(""), arr({})})})}));
    // The deepest array still printed, its innermost text needing CHR().
    Value deepest = arr({str("a\x01")});
    // The array above is the first level and the loop adds the rest, so a limit of 3 would mean
    // two more wraps. One further level is refused below.
    for (int depth = 1; depth < runtime::max_printed_array_depth; ++depth) deepest = arr({deepest});
    expect_round_trip(deepest);
    EXPECT_THROW(print_value(arr({deepest})), UnprintableValue);
}

TEST_F(Printer, RefusesWhatCannotReadBack) {
    Value self = arr({Value{}});
    // The array becomes its own element; printing must notice this and not run forever.
    self.elements()[0] = self;
    EXPECT_THROW(print_value(self), UnprintableValue);
    self.elements().clear(); // break the cycle
    // The expression language has no way to write infinity or NaN.
    EXPECT_THROW(print_value(real(std::numeric_limits<double>::infinity(), 2)), UnprintableValue);
    EXPECT_THROW(print_value(real(std::nan(""), 0)), UnprintableValue);
    // The day before is 31 December 99. Its text would be read as a two-digit year and moved into
    // the epoch's century, so years below 100 are refused.
    EXPECT_THROW(print_value(Value::date(*runtime::day_number(100, 1, 1) - 1)), UnprintableValue);
    EXPECT_THROW(print_value(Value::date(std::numeric_limits<int32_t>::min())), UnprintableValue);
}

TEST_F(Printer, AnArrayThatSharesItsElementsStopsAtTheBound) {
    // Forty doublings share their elements: a few bytes of input, 2^40 when written out.
    env.evaluate("x := {}");
    // Memory holds just 41 arrays, since both elements of each are the same one.
    for (int i = 0; i < 40; ++i) env.evaluate("x := {x, x}");
    EXPECT_THROW(print_value(env.get("x")), UnprintableValue);
}

} // namespace
