// Date text: eight digits, the rest ignored, anything else the empty date.
#include "lowlevel/stod.hpp"

#include <gtest/gtest.h>

#include "tests/support/harness.hpp"

namespace {

using namespace test;

// Calls FT_STOD on a fresh harness for each row and turns the returned day number back into
// digits, so one string comparison covers both real dates and the empty one. A second test passes
// the text by reference and checks that the caller's variable is unchanged.
TEST(FtStod, EightDigitsGiveTheirDateAndAnythingElseTheEmptyDate) {
    struct Case {
        const char* what;
        std::vector<runtime::Arg> args;
        std::string want; // YYYYMMDD, "" for the empty date
    } cases[] = {
        {"a leap day", {str("20240229")}, "20240229"},
        {"characters after the eighth", {str("20240229 and more")}, "20240229"},
        {"seven characters", {str("2024022")}, ""},
        {"the empty string", {str("")}, ""},
        {"a number", {num(20240229)}, ""},
        {"no argument", {}, ""},
        {"no such day", {str("20230229")}, ""},
        {"not digits", {str("2024-2-9")}, ""},
        {"a year below 100 takes the epoch's century", {str("00990101")}, "19990101"},
    };
    for (auto& c : cases) {
        Harness h;
        Value r = h.call("FT_STOD", c.args);
        // Fatal, because day_number() below needs a date. The empty date must pass here too: bad
        // input still yields a date value, not NIL.
        ASSERT_TRUE(r.is_date()) << c.what;
        EXPECT_EQ(runtime::digits_from_date(r.day_number()), c.want) << c.what;
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(FtStod, ATextPassedByReferenceIsReadAndKept) {
    Harness h;
    Value text = str("19991231");
    Value r = h.call("FT_STOD", {runtime::Arg::by_ref(text)});
    EXPECT_EQ(runtime::digits_from_date(r.day_number()), "19991231");
    EXPECT_EQ(text, str("19991231"));
    EXPECT_LEDGER_CLEAN(h);
}

} // namespace
