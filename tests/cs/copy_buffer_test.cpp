// What the six Czech text functions share: the copy they work on (the call's
// buffer, a fixed block or a virtual-memory segment), the parameter they never
// change and the empty string for what is not a text.
#include <gtest/gtest.h>

#include "platform/runtime/errors.hpp"
#include "tests/cs/fixture.hpp"

namespace cs_test {
namespace {

using runtime::FatalError;
using test::str;

using CopyBuffer = OnEachMode;

// Some Czech text that every function changes somewhere, `length` bytes long.
std::string czech_text(std::size_t length) {
    const std::string piece = "Chata " + bytes({0x87, 0x80, 0xA6, 0x9A, 0x9C, 0xB5, 0xFD}) + " kun, ";
    std::string text;
    while (text.size() < length) text += piece;
    text.resize(length);
    return text;
}

// The result each function must give for a text without NUL and without a
// ch pair that the plain byte map would miss.
std::string expected(const TextFunction& f, const std::string& text) {
    std::string want = mapped(text, f.map);
    if (std::string_view(f.name) != "CS_ORDKAM") return want;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] == 'c' || text[i] == 'C') && (text[i + 1] == 'h' || text[i + 1] == 'H')) {
            want[i] = text[i] == 'c' ? '\x5B' : '\x5C';
            want[i + 1] = text[i + 1];
            ++i;
        }
    }
    return want;
}

const TextFunction& function(std::string_view name) {
    for (const auto& f : text_functions())
        if (f.name == name) return f;
    throw std::invalid_argument(std::string(name));
}

TEST_P(CopyBuffer, WhatIsNotATextGivesTheEmptyString) {
    const std::vector<std::vector<Arg>> calls = {
        {}, {Value{}}, {test::num(42)}, {test::real(1.5)}, {test::yes()}, {Value::date(2460000)},
        {test::arr({str("abc")})}, {str("")}, {Value{}, str("abc")},
    };
    for (const auto& f : text_functions()) {
        for (const auto& args : calls) {
            Value r = h.call(f.name, args);
            EXPECT_EQ(r, str("")) << f.name << " with " << args.size() << " arguments";
        }
    }
}

TEST_P(CopyBuffer, OnlyTheFirstParameterIsRead) {
    for (const auto& f : text_functions())
        EXPECT_EQ(text_of(h.call(f.name, {str("ab"), str("cd"), test::num(1)})), mapped("ab", f.map)) << f.name;
}

TEST_P(CopyBuffer, TheResultEndsAtTheFirstNul) {
    const std::string text = bytes({0x61, 0x62, 0x00, 0x63, 0x64});
    const std::vector<std::pair<const char*, std::string>> want = {
        {"CS_KAMLAT", "ab"}, {"CS_LATKAM", "ab"}, {"CS_REMKAM", "ab"},
        {"CS_REMLAT", "ab"}, {"CS_UPPKAM", "AB"}, {"CS_ORDKAM", bytes({0x41, 0x45})},
    };
    for (const auto& [name, result] : want) {
        EXPECT_EQ(call(name, text), result) << name;
        EXPECT_EQ(call(name, bytes({0x00, 0x87})), "") << name;
    }
}

TEST_P(CopyBuffer, AParameterByReferenceKeepsItsValue) {
    for (const auto& f : text_functions()) {
        const std::string text = czech_text(300) + bytes({0x00}) + "tail";
        Value variable = str(text);
        Value sharer = variable;
        Value r = h.call(f.name, {Arg::by_ref(variable)});
        EXPECT_EQ(text_of(r), expected(f, czech_text(300))) << f.name;
        EXPECT_EQ(variable, str(text)) << f.name;
        EXPECT_EQ(sharer, str(text)) << f.name;
    }
}

TEST_P(CopyBuffer, LongTextsAreConvertedWhole) {
    for (const auto& f : text_functions()) {
        const std::string text = czech_text(60000);
        EXPECT_EQ(call(f.name, text), expected(f, text)) << f.name;
    }
}

// A fixed heap that serves exactly so many bytes shows which texts take a
// block and how big: a block that it cannot serve ends the program.
TEST(CopyBufferSize, FixedHeapShowsTheBlockOfLengthPlusOneFrom256BytesOn) {
    for (const char* mode : both_modes) {
        for (const auto& f : text_functions()) {
            const bool segment = copies_into_segment(f.name);
            for (std::size_t length : {255u, 256u, 1000u}) {
                for (uint32_t heap : {uint32_t(length), uint32_t(length + 1)}) {
                    runtime::Settings settings;
                    settings.memory.fixed_heap_bytes = heap;
                    Harness h(mode, settings);
                    const std::string text = czech_text(length);
                    // The fixed-block functions need length + 1 bytes of fixed heap
                    // from 256 bytes on; the virtual-memory ones never take any.
                    const bool fits = segment || length <= 255 || heap >= length + 1;
                    SCOPED_TRACE(std::string(mode) + " " + f.name + " length " + std::to_string(length) +
                                 " heap " + std::to_string(heap));
                    if (fits) {
                        EXPECT_EQ(call_text(h, f.name, text), expected(f, text));
                    } else {
                        try {
                            h.call(f.name, {str(text)});
                            ADD_FAILURE() << "took no fixed block";
                        } catch (const FatalError& e) {
                            EXPECT_EQ(e.code, 5304);
                        }
                    }
                    EXPECT_LEDGER_CLEAN(h);
                }
            }
        }
    }
}

// One fixed block serves at most 64504 bytes: a text of 64503 bytes is the
// longest that the fixed-block functions copy; the run time ends the program
// for a longer one.
TEST(CopyBufferSize, TheLongestFixedBlock) {
    for (const auto& f : text_functions()) {
        for (std::size_t length : {64503u, 64504u}) {
            Harness h("extender");
            const std::string text = czech_text(length);
            const bool fits = copies_into_segment(f.name) || length + 1 <= runtime::max_fixed_block_bytes;
            SCOPED_TRACE(std::string(f.name) + " length " + std::to_string(length));
            if (fits) {
                EXPECT_EQ(call_text(h, f.name, text), expected(f, text));
            } else {
                EXPECT_THROW(h.call(f.name, {str(text)}), FatalError);
            }
            EXPECT_LEDGER_CLEAN(h);
        }
    }
}

// With every unlocked segment moved away and its old place overwritten, a
// pointer kept past its unlock reads garbage or faults.
TEST(CopyBufferSwitches, SegmentsThatMoveOnUnlock) {
    for (const char* mode : both_modes) {
        runtime::Settings settings;
        settings.memory.vm_moves_on_unlock = true;
        Harness h(mode, settings);
        for (const auto& f : text_functions()) {
            for (std::size_t length : {0u, 1u, 255u, 256u, 5000u}) {
                const std::string text = czech_text(length);
                EXPECT_EQ(call_text(h, f.name, text), expected(f, text)) << mode << " " << f.name << " " << length;
            }
        }
        EXPECT_LEDGER_CLEAN(h);
    }
}

// A segment that cannot be locked is given back and the copy made in the
// call's buffer or a fixed block instead: the result is whole, nothing stays
// allocated.
TEST(CopyBufferSwitches, ASegmentThatCannotBeLocked) {
    for (const char* mode : both_modes) {
        for (const auto& f : text_functions()) {
            for (std::size_t length : {0u, 255u, 256u, 5000u}) {
                runtime::Settings settings;
                settings.memory.vm_lock_fails = true;
                Harness h(mode, settings);
                const std::string text = czech_text(length);
                EXPECT_EQ(call_text(h, f.name, text), expected(f, text)) << mode << " " << f.name << " " << length;
                EXPECT_LEDGER_CLEAN(h);
            }
        }
        // The fallback takes its block from the fixed heap like the others.
        runtime::Settings settings;
        settings.memory.vm_lock_fails = true;
        settings.memory.fixed_heap_bytes = 256;
        Harness small(mode, settings);
        EXPECT_EQ(call_text(small, "CS_UPPKAM", czech_text(255)), expected(function("CS_UPPKAM"), czech_text(255)));
        EXPECT_THROW(small.call("CS_REMKAM", {str(czech_text(256))}), FatalError);
        EXPECT_LEDGER_CLEAN(small);
    }
}

TEST_P(CopyBuffer, NamesAreFoundAsTheSuiteWritesThem) {
    EXPECT_EQ(text_of(h.call("cs_kamlat", {str(bytes({0x87}))})), bytes({0x9F}));
    EXPECT_EQ(text_of(h.call("Cs_UppKam", {str("abc")})), "ABC");
    EXPECT_EQ(text_of(h.call("CS_RemKam", {str(bytes({0x87}))})), "c");
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyBuffer, ::testing::ValuesIn(both_modes), mode_name);

} // namespace
} // namespace cs_test
