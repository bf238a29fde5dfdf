// The expression reader: literals, the shape of calls, the errors with their
// columns, and the limits that keep bad input from harming the host.
#include "platform/runtime/reader.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/environment.hpp"
#include "tests/runtime/test_natives.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;
using runtime::ExpressionError;

// Feeds texts to the reader through an environment and checks the values, the errors with their
// columns, and the limits on size and nesting. eval gives the value, and error_of turns the
// expected exception into an object whose column and message a test can compare. Errors found
// while reading stop the expression before any of it runs; errors of evaluation point at the
// operator, bracket or call that failed. The limits apply to nesting, while long flat chains must
// work without using up the host's stack.
struct Reader : ::testing::Test {
    Harness h{pc::MachineConfig{}, {}, test_symbols()};
    // Declared after h because it is built on the harness's program and must be destroyed before
    // it.
    runtime::Environment env{*h.program};

    Value eval(std::string_view text) { return env.evaluate(text); }

    // The error that reading or evaluating gives.
    ExpressionError error_of(std::string_view text) {
        try {
            eval(text);
        } catch (const ExpressionError& e) {
            return e;
        }
        // ADD_FAILURE records the failure without leaving the function, so something must still be
        // returned. Column 0 matches no expected error, as columns count from 1.
        ADD_FAILURE() << "no error for " << text;
        return ExpressionError(0, "");
    }
};

TEST_F(Reader, Literals) {
    // Letters in a literal are stored as single Kamenický bytes. Some expected strings are split
    // in two because a C++ hex escape takes in every hex digit after it: \xA2 followed by d would
    // be read as one longer escape. STOD gives the empty date for a day that does not exist, and
    // an omitted array element is NIL.
    struct Case {
        std::string_view text;
        Value want;
    } cases[] = {
        {R"("abc")", str("abc")},
        {"'say \"hi\"'", str("say \"hi\"")},
        {"\"it's\"", str("it's")},
        {"\"\"", str("")},
        {"\"kůň\"", str("k\x96\xA4")},
        {"'Žluťoučký kůň úpěl ďábelské ódy'", str("\x92lu\x9Fou\x87k\x98 k\x96\xA4 \xA3p\x88l \x83\xA0"
                                                  "belsk\x82 \xA2" "dy")},
        {"\"Ĺ ľ Ŕ ŕ ô Ô ä Ä ö Ö ü Ü\"", str("\x8A \x8C \xAB \xAA \x93 \xA7 \x84 \x8E \x94 \x99 \x81 \x9A")},
        {"42", num(42)},
        {"007", num(7)},
        {"-42", num(-42)},
        {"1.50", real(1.5, 2)},
        {"-0.125", real(-0.125, 3)},
        {"99999999999999999999", real(1e20, 0)},
        {".T.", yes()},
        {".t.", yes()},
        {".F.", no()},
        {".f.", no()},
        {"NIL", Value{}},
        {"nil", Value{}},
        {"{}", arr({})},
        {"{1, 'a', {}}", arr({num(1), str("a"), arr({})})},
        {"{,}", arr({Value{}, Value{}})},
        {"{1,,3}", arr({num(1), Value{}, num(3)})},
        {"CHR(0)+CHR(255)", str(std::string("\0\xFF", 2))},
        {"chr(65)", str("A")},
        {"STOD('20240229')", Value::date(*runtime::day_number(2024, 2, 29))},
        {"STOD('')", Value::date(0)},
        {"STOD('20230229')", Value::date(0)},
        {"  \t 1 ", num(1)},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.want) << c.text;
}

TEST_F(Reader, CallsCountTheirArgumentsOmittedOnesIncluded) {
    // A comma always separates two arguments, even empty ones, so COUNT(,) is 2, while empty
    // brackets mean none. TYPEOF shows the type codes: 0 for NIL or omitted, 1 character, 2
    // numeric, 4 logical, 8 date and 512 array.
    struct Case {
        std::string_view text;
        int64_t want;
    } cases[] = {
        {"COUNT()", 0},       {"COUNT( )", 0},        {"COUNT(1)", 1},     {"COUNT(,5)", 2},
        {"COUNT(,)", 2},      {"COUNT(1,)", 2},       {"COUNT(,,,)", 4},   {"count(1, {2, 3})", 2},
        {"TYPEOF(,5)", 0},    {"TYPEOF('a')", 1},     {"TYPEOF(1.5)", 2},  {"TYPEOF(.F.)", 4},
        {"TYPEOF(STOD(''))", 8}, {"TYPEOF({})", 512}, {"TYPEOF(NIL)", 0},  {"COUNT(COUNT(1, 2), 3)", 2},
        {"_lftest(1)", 1},    {"TypeOf (1)", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), num(c.want)) << c.text;
}

TEST_F(Reader, FunctionNamesHaveTenSignificantCharacters) {
    // Names are cut to ten characters before the lookup, so abcdefghijKLM finds this entry. A name
    // of nine characters is not padded or matched as a prefix.
    runtime::Symbol long_name[] = {{"ABCDEFGHIJ", natives::count}};
    Harness other{pc::MachineConfig{}, {}, runtime::SymbolTable(long_name)};
    runtime::Environment e{*other.program};
    EXPECT_EQ(e.evaluate("abcdefghijKLM(1)"), num(1));
    EXPECT_THROW(e.evaluate("ABCDEFGHI(1)"), ExpressionError);
}

TEST_F(Reader, ErrorsGiveTheirColumn) {
    struct Case {
        // An owning string and not a view, because some texts are put together at run time and
        // would be gone before the loop reads them.
        std::string text;
        // Columns count characters and not bytes: in "ž" + FOO() the name is at column 7, though ž
        // takes two bytes. Input that ends too soon is reported one past its last character, so
        // three blanks give column 4.
        int column;
        std::string_view message; // a part of it
    } cases[] = {
        {"", 1, "empty expression"},
        {"   ", 4, "empty expression"},
        {"FOO(1)", 1, "unknown function FOO"},
        {"ECHO(foo())", 6, "unknown function foo"},
        {"\"ž\" + FOO()", 7, "unknown function FOO"},
        {"1 +", 4, "unexpected end of expression"},
        {"\"abc", 1, "closing quote"},
        {"x := 'abc\"", 6, "closing quote"},
        {"1.2.3", 1, "not a number: 1.2.3"},
        {"x + 12abc", 5, "not a number: 12abc"},
        {"1.", 1, "not a number: 1."},
        {"1e5", 1, "not a number: 1e5"},
        {"-7x", 2, "not a number: 7x"},
        {std::string(400, '9'), 1, "number out of range"},
        {"1." + std::string(256, '0'), 1, "more than 255 decimals"},
        {"\"kůň ł\"", 6, "'ł' (U+0142) has no Kamenický byte"},
        {"'€'", 2, "(U+20AC) has no Kamenický byte"},
        {"'a\xC3'", 3, "is not UTF-8"},
        {"'😀'", 2, "(U+1F600) has no Kamenický byte"},
        {"čau", 1, "unexpected 'č'"},
        {"{1,2", 5, "expected , or }"},
        {"ECHO(1", 7, "expected , or )"},
        {"ECHO(1 2)", 8, "expected , or )"},
        {"x[1", 4, "expected ]"},
        {"1 := 2", 3, "only a variable or an array element can be assigned"},
        {"ECHO(1) := 2", 9, "only a variable or an array element"},
        {"@x", 1, "only as an argument"},
        {"ECHO(@x[1])", 7, "only a variable can be passed by reference"},
        {"ECHO(@1)", 7, "only a variable can be passed by reference"},
        {"ECHO(@NIL)", 7, "only a variable can be passed by reference"},
        {"CHR(1, 2)", 1, "CHR takes one argument"},
        {"x := STOD()", 6, "STOD takes one argument"},
        {"CHR(@x)", 1, "CHR takes one argument, by value"},
        {".X.", 1, "unexpected '.'"},
        {"x y", 3, "unexpected 'y'"},
        {"1 # 2", 3, "unexpected '#'"},
        {"1 = 2", 3, "unexpected '='"},
        {"A->", 4, "expected a name after ->"},
        {"A->1", 4, "expected a name after ->"},
        {std::string("1 +\x01"), 4, "control character 1"},
    };
    for (const auto& c : cases) {
        ExpressionError e = error_of(c.text);
        EXPECT_EQ(e.column, c.column) << c.text << ": " << e.message;
        // Only a part of the message is compared, so the table can leave out the rest of the
        // wording.
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << ": " << e.message;
    }
}

TEST_F(Reader, ErrorsOfEvaluationGiveTheirColumn) {
    // Two of these make 80000 bytes, past the 65535 a string may hold, while one alone is fine.
    env.set("s", str(std::string(40000, 's')));
    struct Case {
        std::string_view text;
        // For an operator this is the operator's own column, for an index the opening bracket's
        // and for CHR or STOD the start of the name. In '' + s + 'x' + s the sum is still 40001
        // bytes after the second plus, so the error belongs to the third, at column 14.
        int column;
        std::string_view message;
    } cases[] = {
        {"1 + 'a'", 3, "type mismatch: numeric + character"},
        {"'a' - 'b'", 5, "type mismatch: character - character"},
        {"'a' + 1", 5, "type mismatch: character + numeric"},
        {".T. + 1", 5, "type mismatch: logical + numeric"},
        {"NIL + NIL", 5, "type mismatch: NIL + NIL"},
        {"-'a'", 1, "- needs a number, not character"},
        {"--{}", 1, "- needs a number, not array"},
        {"x[1]", 2, "not an array: NIL"},
        {"{1}[2]", 4, "index 2 is beyond the end of an array of length 1"},
        {"{1}[0]", 4, "index 0 is beyond"},
        {"{1}[-1]", 4, "index -1 is beyond"},
        {"{}[1]", 3, "beyond the end of an array of length 0"},
        {"{1}['a']", 4, "an index must be a number, not character"},
        {"{1}[1][1]", 7, "not an array: numeric"},
        {"x[1] := 2", 2, "not an array: NIL"},
        {"CHR(256)", 1, "CHR needs a whole number from 0 to 255"},
        {"CHR(-1)", 1, "CHR needs a whole number"},
        {"CHR(65.5)", 1, "CHR needs a whole number"},
        {"CHR('A')", 1, "CHR needs a whole number from 0 to 255, not character"},
        {"STOD(20240229)", 1, "STOD needs a character string, not numeric"},
        {"s + s", 3, "string longer than 65535 bytes"},
        {"'' + s + 'x' + s", 14, "string longer than 65535 bytes"},
    };
    for (const auto& c : cases) {
        ExpressionError e = error_of(c.text);
        EXPECT_EQ(e.column, c.column) << c.text << ": " << e.message;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << ": " << e.message;
    }
}

TEST_F(Reader, UnknownFunctionIsFoundBeforeAnythingRuns) {
    env.set("x", num(1));
    // SETNUM stands first and would have set x to 2 had evaluation begun, so the unchanged 1 shows
    // that names are looked up while reading.
    EXPECT_THROW(eval("SETNUM(@x, 2) + NOSUCH()"), ExpressionError);
    EXPECT_EQ(env.get("x"), num(1));
}

TEST_F(Reader, LongInputIsRefused) {
    // Grows by two characters at a time up to the byte limit. With n ones the text has 2n - 1
    // characters, so size / 2 + 1 gives the sum: 1+1+1 has 5 characters and 5 / 2 + 1 = 3.
    std::string sum = "1";
    while (sum.size() + 2 <= runtime::max_expression_bytes) sum += "+1";
    // A long flat chain neither nests nor recurses.
    EXPECT_EQ(eval(sum), num(static_cast<int64_t>(sum.size() / 2 + 1)));
    // One more term passes the limit. The whole input is refused at column 1.
    ExpressionError e = error_of(sum + "+1");
    EXPECT_EQ(e.column, 1);
    EXPECT_NE(e.message.find("longer than"), std::string::npos);
}

TEST_F(Reader, NestingIsBounded) {
    auto braces = [](int n) { return std::string(n, '{') + std::string(n, '}'); };
    auto calls = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += "ECHO(";
        return t + "'a'" + std::string(n, ')');
    };
    auto assignments = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += "x := ";
        return t + "1";
    };
    // Opens brackets without closing them, so the text is also unfinished; the nesting error must
    // come first.
    auto indexes = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += "x[";
        return t;
    };
    const int most = runtime::max_expression_nesting;
    // Braces, calls and assignments may each go exactly as deep as the limit.
    EXPECT_TRUE(eval(braces(most)).is_array());
    EXPECT_EQ(eval(calls(most)), str("a"));
    EXPECT_EQ(eval(assignments(most)), num(1));
    // Different kinds of nesting share one count: a call inside most - 1 braces is still within
    // the limit.
    EXPECT_EQ(eval(std::string(most - 1, '{') + "ECHO('a')" + std::string(most - 1, '}')),
              eval(std::string(most - 1, '{') + "'a'" + std::string(most - 1, '}')));
    // One level too many is refused, and so are inputs 100000 levels deep, which would endanger
    // the host's stack if the reader followed them down before checking.
    for (const std::string& deeper : {braces(most + 1), calls(most + 1), assignments(most + 1),
                                      std::string(100000, '{'), indexes(100000)}) {
        ExpressionError e = error_of(deeper);
        EXPECT_NE(e.message.find("nested deeper than 200"), std::string::npos) << e.message;
    }
}

TEST_F(Reader, LongChainsOfOperatorsDoNotRecurse) {
    // An odd number of minus signs negates and an even number cancels out. The first case applies
    // them to a literal and the second to a variable.
    EXPECT_EQ(eval(std::string(500001, '-') + "5"), num(-5));
    env.set("five", num(5));
    EXPECT_EQ(eval(std::string(500000, '-') + "five"), num(5));
    std::string concatenation = "''";
    // The terms are joined from left to right at a single level, so 15000 of them do not count as
    // nesting.
    for (int i = 0; i < 15000; ++i) concatenation += "+'a'";
    EXPECT_EQ(eval(concatenation), str(std::string(15000, 'a')));
    // An array that holds itself, indexed a great many times.
    eval("a := {NIL}");
    // a is now its own first element, so each [1] yields the same array again and the chain can be
    // as long as wished.
    eval("a[1] := a");
    std::string indexes = "a";
    // Indexes one after another, as in a[1][1], are a flat chain, unlike x[x[ in the nesting test.
    for (int i = 0; i < 300000; ++i) indexes += "[1]";
    EXPECT_TRUE(eval(indexes).is_array());
}

TEST_F(Reader, StringsUpTo65535Bytes) {
    const std::size_t most = runtime::max_string_bytes;
    EXPECT_EQ(eval("'" + std::string(most, 'x') + "'").bytes().size(), most);
    std::string letters;
    for (std::size_t i = 0; i < most; ++i) letters += "ž"; // two UTF-8 bytes, one Kamenický byte
    // The literal takes 131070 bytes of UTF-8 but only 65535 once converted, so the limit applies
    // to the converted string.
    EXPECT_EQ(eval("'" + letters + "'"), str(std::string(most, '\x91')));
    // Both are one byte over the limit, the second only when counted in Kamenický bytes. The error
    // points at the opening quote.
    for (const std::string& longer : {"'" + std::string(most + 1, 'x') + "'", "'" + letters + "ž'"}) {
        ExpressionError e = error_of(longer);
        EXPECT_EQ(e.column, 1);
        EXPECT_NE(e.message.find("string longer than 65535 bytes"), std::string::npos);
    }
}

} // namespace
