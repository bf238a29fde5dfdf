#pragma once
// A program run on a real-mode and on a protected-mode machine, for the
// Czech text functions: call by name with one text, get the result's bytes,
// and find the ledger clean at the end of every test.
#include <gtest/gtest.h>

#include <string>

#include "tests/cs/czech_oracle.hpp"
#include "tests/support/harness.hpp"

namespace cs_test {

using test::Arg;
using test::Harness;
using test::Value;

// The six functions with the oracle map that each applies byte by byte (the
// ch rule of the sort key aside).
struct TextFunction {
    const char* name;
    ByteMap map;
};

inline const std::vector<TextFunction>& text_functions() {
    static const std::vector<TextFunction> all = {
        {"CS_KAMLAT", letter_map(Column::kamenicky, Column::cp852)},
        {"CS_LATKAM", letter_map(Column::cp852, Column::kamenicky)},
        {"CS_REMKAM", letter_map(Column::kamenicky, Column::plain)},
        {"CS_REMLAT", letter_map(Column::cp852, Column::plain)},
        {"CS_UPPKAM", upper_map()},
        {"CS_ORDKAM", key_map()},
    };
    return all;
}

// The two whose copy lives in virtual memory; the rest use the call's buffer
// or a fixed block.
inline bool copies_into_segment(std::string_view name) { return name == "CS_REMKAM" || name == "CS_UPPKAM"; }

// The bytes of a call's result, which must be a character string.
inline std::string text_of(const Value& v) {
    EXPECT_TRUE(v.is_string());
    return v.is_string() ? std::string(v.bytes()) : std::string("<not a string>");
}

inline std::string call_text(Harness& h, std::string_view name, const std::string& text) {
    return text_of(h.call(name, {test::str(text)}));
}

inline const char* const both_modes[] = {"dos", "extender"};

class OnEachMode : public ::testing::TestWithParam<const char*> {
protected:
    std::string call(std::string_view name, const std::string& text) { return call_text(h, name, text); }
    void TearDown() override { EXPECT_LEDGER_CLEAN(h); }
    Harness h{GetParam()};
};

inline std::string mode_name(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

} // namespace cs_test
