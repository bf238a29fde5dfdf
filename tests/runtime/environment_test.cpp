// Evaluation: variables across expressions, references, array elements,
// arithmetic, and arrays that must not harm the host when they go.
#include "platform/runtime/environment.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/printer.hpp"
#include "tests/runtime/test_natives.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;
using runtime::ExpressionError;

// Evaluates expression texts in one environment and checks the values, the variables left behind
// and how storage is released. Variables live as long as the environment, so the evaluations
// within a test build on each other and their order matters. Strings behave as separate values
// even when shared, while arrays are shared by reference. Native functions from the test symbols
// are called through the machine the harness sets up, and may store through @ arguments or into
// arrays.
struct Evaluate : ::testing::Test {
    Harness h{pc::MachineConfig{}, {}, test_symbols()};
    // Must follow h: it is built on the harness's program and, as the later member, is destroyed
    // first.
    runtime::Environment env{*h.program};

    Value eval(std::string_view text) { return env.evaluate(text); }
};

TEST_F(Evaluate, VariablesPersistAndUnsetOnesAreNil) {
    EXPECT_EQ(eval("x"), Value{});
    EXPECT_EQ(eval("x := 5"), num(5));
    // Names ignore case, so X is the x set above.
    EXPECT_EQ(eval("X + 1"), num(6));
    EXPECT_EQ(eval("y := z := 'a'"), str("a"));
    EXPECT_EQ(eval("z + y"), str("aa"));
    EXPECT_EQ(env.get("x"), num(5));
}

TEST_F(Evaluate, AnAliasedNameIsOneVariable) {
    // The whole text with its arrow is the variable's name. Case and blanks round the arrow do not
    // matter, but POPIS alone is another variable.
    env.set("PARAMETR->POPIS", str("abc"));
    EXPECT_EQ(eval("PARAMETR->POPIS := ECHO(PARAMETR->POPIS) + 'd'"), str("abcd"));
    EXPECT_EQ(eval("parametr -> popis"), str("abcd"));
    EXPECT_EQ(eval("POPIS"), Value{});
    // The type code 1 is for a character value, and 32 is added for an argument passed with @.
    EXPECT_EQ(eval("TYPEOF(@Parametr->Popis)"), num(1 + 32));
}

TEST_F(Evaluate, ByReferenceTheNativeSeesAndStoresTheVariable) {
    eval("s := 'abc'");
    eval("t := s");
    EXPECT_EQ(eval("TYPEOF(@s)"), num(33));
    EXPECT_EQ(eval("TYPEOF(s)"), num(1));
    eval("WRITEFIRST(@s)");
    EXPECT_EQ(eval("s"), str("Xbc"));
    EXPECT_EQ(eval("t"), str("abc")); // the variable that shared the string keeps its own
    // Passing an unset name by reference is allowed, and the native's store creates the variable.
    EXPECT_EQ(eval("SETNUM(@fresh, -7)"), Value{});
    EXPECT_EQ(eval("fresh"), num(-7));
    // By value nothing comes back.
    eval("n := 1");
    eval("SETNUM(n, 9)");
    EXPECT_EQ(eval("n"), num(1));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(Evaluate, ElementsReadAndWriteFromOneAndArraysAreShared) {
    eval("a := {1, {2, 3}}");
    EXPECT_EQ(eval("a[1]"), num(1));
    EXPECT_EQ(eval("a[2][2]"), num(3));
    EXPECT_EQ(eval("a[2.9][1.2]"), num(2)); // an index is truncated
    EXPECT_EQ(eval("a[2][1] := 'x'"), str("x"));
    eval("b := a");
    // b and a name the same array, so the 9 shows through a.
    eval("b[1] := 9");
    EXPECT_EQ(eval("a"), arr({num(9), arr({str("x"), num(3)})}));
    eval("inner := a[2]");
    // inner is the nested array itself and not a copy, so the change is seen through b[2] too.
    eval("inner[2] := {}");
    EXPECT_EQ(eval("b[2][2]"), arr({}));
    // A native stores into an element of an array passed by value.
    eval("c := {0, 0}");
    eval("SETELEM(c, 2, 5)");
    EXPECT_EQ(eval("c"), arr({num(0), num(5)}));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(Evaluate, AnElementIsStoredIntoTheArrayTheTargetNamedBeforeTheValueRan) {
    eval("a := {1, 2}");
    eval("keep := a");
    // The array to store into is fixed before the right side runs. That side then makes a the
    // string 'x', yet the store still lands in the old array, which only keep holds by now.
    EXPECT_EQ(eval("a[2] := ECHO(a := 'x')"), str("x"));
    EXPECT_EQ(eval("keep"), arr({num(1), str("x")}));
    EXPECT_EQ(eval("a"), str("x"));
}

TEST_F(Evaluate, Arithmetic) {
    // A sum takes the larger number of decimals of its operands: 1 + 0.50 has two. A whole result
    // past 64 bits turns into a real instead of wrapping.
    struct Case {
        std::string_view text;
        Value want;
    } cases[] = {
        {"1 + 2 - 4", num(-1)},
        {"1.5 + 1.25", real(2.75, 2)},
        {"1 + 0.50", real(1.5, 2)},
        {"3 - 1.0", real(2, 1)},
        {"- -2", num(2)},
        {"---2", num(-2)},
        {"9223372036854775807 + 1", real(9223372036854775808.0, 0)},
        {"-9223372036854775807 - 1", num(std::numeric_limits<int64_t>::min())},
        {"'a' + 'b' + CHR(13)", str("ab\r")},
        {"{1}[1] + {2}[1]", num(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.want) << c.text;
    // One such number is just under 1e308 and fits a double, but the first addition already gives
    // about 2e308, above the largest double of about 1.8e308.
    std::string huge = std::string(308, '9');
    EXPECT_THROW(eval(huge + " + " + huge + " + " + huge), ExpressionError); // beyond a double
}

TEST_F(Evaluate, StodFollowsTheEpoch) {
    runtime::Settings s;
    // Two-digit years fall into the hundred years from 1950, so 49 becomes 2049 and 50 becomes
    // 1950.
    s.epoch = 1950;
    Harness other{pc::MachineConfig{}, s, test_symbols()};
    runtime::Environment e{*other.program};
    EXPECT_EQ(e.evaluate("STOD('00491231')"), Value::date(*runtime::day_number(2049, 12, 31)));
    EXPECT_EQ(e.evaluate("STOD('00501231')"), Value::date(*runtime::day_number(1950, 12, 31)));
}

TEST_F(Evaluate, AnArrayThatHoldsItselfIsFreedWithTheEnvironment) {
    // LeakSanitizer checks that the cycle is broken.
    eval("a := {NIL, 'text'}");
    // a now holds an array that holds a, so reference counts alone would never reach zero.
    eval("a[1] := {a}");
    EXPECT_THROW(runtime::print_value(eval("a")), runtime::UnprintableValue);
}

TEST_F(Evaluate, ADeepChainOfArraysGoesWithoutDeepRecursion) {
    // Each step wraps the previous array once more, giving 100000 levels. Releasing them by one
    // nested call per level could exhaust the host's stack.
    for (int i = 0; i < 100000; ++i) eval("a := {a}");
    eval("b := a");
    eval("a := 0");                 // b still holds the chain
    eval("SETNUM(@b, 1)");          // a native stores over the last reference
    eval("c := {{1}, 2}");
    Value outside = eval("c[1]");   // still held when the environment goes
    EXPECT_EQ(eval("b"), num(1));
    {
        // Here the environment's own destruction releases the chain, at the end of the block,
        // where above a native's store did it.
        runtime::Environment other{*h.program};
        for (int i = 0; i < 100000; ++i) other.evaluate("a := {a}");
    }
    EXPECT_EQ(outside, arr({num(1)}));
}

TEST_F(Evaluate, TextBuiltOverTheRunIsBounded) {
    // The bound covers all evaluations together: 40001 bytes for t and 40000 for u fit, and
    // another 40000 for v pass 100000. Each string alone is well within the limit for a single
    // string.
    runtime::Environment small{*h.program, 100000};
    small.set("s", str(std::string(40000, 's')));
    small.evaluate("t := s + 'x'");
    small.evaluate("u := ECHO(s)");
    try {
        small.evaluate("v := ECHO(s)");
        FAIL();
    } catch (const ExpressionError& e) {
        // Column 6 is the call to ECHO, after "v := ".
        EXPECT_EQ(e.column, 6);
        EXPECT_NE(e.message.find("more than 100000 bytes of text"), std::string::npos);
    }
}

TEST_F(Evaluate, CallingNamesTheNativeThatAnExceptionLeft) {
    EXPECT_THROW(eval("ECHO('a') + ECHO(STALL())"), pc::Stall);
    // The first ECHO had returned and the second had not started, as its argument runs before it.
    EXPECT_EQ(env.calling(), "STALL");
}

TEST_F(Evaluate, AFatalErrorPassesThrough) {
    try {
        // The error must arrive under its own type and not be turned into an ExpressionError.
        eval("FATAL()");
        FAIL();
    } catch (const runtime::FatalError& e) {
        EXPECT_STREQ(e.what(), "Unrecoverable error 5304: Conventional memory exhausted");
    }
}

} // namespace
