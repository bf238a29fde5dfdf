// The font loaders on the character generator, in real and protected mode:
// what reaches the BIOS, what the generator holds after, what a caller gets
// back in its registers, and the strings that load nothing.
#include "cs/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pc/video.hpp"
#include "tests/support/harness.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace {

using namespace test;

struct Loader {
    const char* name;
    runtime::NativeFunction function;
    int height;
};

const Loader loaders[] = {
    {"CS_LOADCGA", cs::CS_LOADCGA, 8},
    {"CS_LOADEGA", cs::CS_LOADEGA, 14},
    {"CS_LOADVGA", cs::CS_LOADVGA, 16},
};

// A font whose every byte tells its place, `extra` bytes past the 255 glyphs.
std::string make_font(int height, int extra = 0) {
    std::string font(size_t(255 * height + extra), '\0');
    for (size_t i = 0; i < font.size(); ++i) font[i] = char((i * 31 + i / 251 + 1) & 0xFF);
    return font;
}

std::vector<pc::InterruptRecord> video_calls(pc::Machine& m) {
    std::vector<pc::InterruptRecord> calls;
    for (const auto& r : m.interrupt_log())
        if (r.number == 0x10) calls.push_back(r);
    return calls;
}

using Params = std::tuple<std::string, Loader>;

class FontLoad : public testing::TestWithParam<Params> {
protected:
    static constexpr uint8_t old_line = 0xEE;
    static constexpr unsigned slot_bytes = pc::VideoAdapter::max_glyph_bytes;

    FontLoad() { start_machine(); }
    // A fresh machine with a VGA whose font blocks 0 and 1 hold EEh in every
    // scan line of every glyph.
    void start_machine() {
        auto c = Harness::config_for(std::get<0>(GetParam()));
        c.adapter = pc::Adapter::vga;
        h = std::make_unique<Harness>(c);
        const std::vector<uint8_t> old(slot_bytes, old_line);
        for (unsigned block : {0u, 1u})
            for (unsigned code = 0; code < 256; ++code) video().set_glyph(block, code, old);
    }
    pc::VideoAdapter& video() { return h->machine->video(); }
    const Loader& loader() const { return std::get<1>(GetParam()); }
    int height() const { return loader().height; }

    std::vector<uint8_t> glyph(unsigned block, unsigned code) {
        auto g = video().glyph(block, code);
        return {g.begin(), g.end()};
    }
    // Block 0 as the font leaves it: h scan lines of each of the codes 0 to
    // 254 from the font, the lines below them and the whole of code 255 as
    // they were; block 1 untouched.
    void expect_loaded(const std::string& font) {
        const size_t ht = size_t(height());
        for (unsigned code = 0; code < 255; ++code) {
            std::vector<uint8_t> want(font.begin() + code * ht, font.begin() + (code + 1) * ht);
            want.resize(slot_bytes, old_line);
            ASSERT_EQ(glyph(0, code), want) << "code " << code;
        }
        EXPECT_EQ(glyph(0, 255), std::vector<uint8_t>(slot_bytes, old_line));
        for (unsigned code = 0; code < 256; ++code)
            ASSERT_EQ(glyph(1, code), std::vector<uint8_t>(slot_bytes, old_line)) << "block 1 code " << code;
    }
    void expect_nothing_loaded() {
        EXPECT_TRUE(video().font_loads().empty());
        EXPECT_TRUE(video_calls(*h->machine).empty());
        for (unsigned code = 0; code < 256; ++code)
            ASSERT_EQ(glyph(0, code), std::vector<uint8_t>(slot_bytes, old_line)) << "code " << code;
    }

    std::unique_ptr<Harness> h;
};

TEST_P(FontLoad, ExactAndLongerStringsLoadCodes0To254) {
    for (int extra : {0, 1, 300}) {
        SCOPED_TRACE("extra bytes " + std::to_string(extra));
        start_machine();
        std::string font = make_font(height(), extra);
        EXPECT_EQ(h->call(loader().name, {str(font), num(7), str("ignored")}), Value{});
        expect_loaded(font);

        auto calls = video_calls(*h->machine);
        ASSERT_EQ(calls.size(), 1u);
        const auto& r = calls[0].before;
        EXPECT_EQ(r.ax, 0x1100);
        EXPECT_EQ(r.bx, height() << 8);
        EXPECT_EQ(r.cx, 255);
        EXPECT_EQ(r.dx, 0);
        ASSERT_EQ(video().font_loads().size(), 1u);
        EXPECT_EQ(video().font_loads()[0].count, 255);
        EXPECT_LEDGER_CLEAN(*h);
    }
}

// What the native saw, taken inside the call while the string is still placed.
struct Seen {
    pc::Registers before, after;
    bool glyphs_at_es_bp = false;
};
Seen seen;
pc::Machine* machine_under_test = nullptr;
runtime::NativeFunction loader_under_test = nullptr;
int height_under_test = 0;

void call_loader_with_marked_registers() {
    xbase::Registers& r = xbase::cpu();
    const xbase::Registers entry = r;
    r.si = 0x5A5A;
    r.di = 0xA5A5;
    r.bp = 0x1234;
    r.ds = machine_under_test->program_stack_segment();
    r.es = 0x0040;
    seen.before = r;
    loader_under_test();
    seen.after = r;
    auto calls = video_calls(*machine_under_test);
    if (!calls.empty()) {
        const auto& b = calls.back().before;
        uint32_t n = 255u * uint32_t(height_under_test);
        auto at = xbase::far_bytes({b.bp, b.es}, n);
        auto font = xbase::far_bytes(xbase::_parc(1), n);
        seen.glyphs_at_es_bp = std::equal(at.begin(), at.end(), font.begin());
    }
    r.si = entry.si;
    r.di = entry.di;
    r.bp = entry.bp;
    r.ds = entry.ds;
    r.es = entry.es;
}

TEST_P(FontLoad, CallerRegistersAsFoundAndGlyphsAtEsBp) {
    machine_under_test = h->machine.get();
    loader_under_test = loader().function;
    height_under_test = height();
    for (bool loads : {true, false}) {
        SCOPED_TRACE(loads ? "a full font" : "a short string");
        seen = {};
        h->machine->interrupt_log().clear();
        std::string font = make_font(height(), loads ? 0 : -1);
        h->call(call_loader_with_marked_registers, {str(font)});
        const auto& b = seen.before;
        const auto& a = seen.after;
        EXPECT_EQ(a.si, b.si);
        EXPECT_EQ(a.di, b.di);
        EXPECT_EQ(a.bp, b.bp);
        EXPECT_EQ(a.ds, b.ds);
        EXPECT_EQ(a.es, b.es);
        EXPECT_EQ(a.ss, b.ss);
        EXPECT_EQ(a.sp, b.sp);
        EXPECT_EQ(video_calls(*h->machine).size(), loads ? 1u : 0u);
        EXPECT_EQ(seen.glyphs_at_es_bp, loads);
    }
    EXPECT_LEDGER_CLEAN(*h);
}

TEST_P(FontLoad, ByReferenceStringLoadsAndStaysAsItWas) {
    std::string font = make_font(height());
    Value var = str(font);
    EXPECT_EQ(h->call(loader().name, {Arg::by_ref(var)}), Value{});
    EXPECT_EQ(var, str(font));
    expect_loaded(font);
    EXPECT_LEDGER_CLEAN(*h);
}

// The BIOS reads 255 x h bytes from the address it is given: a parameter that
// cannot give them loads nothing rather than hand it the null address or let
// it read past the string's end.
TEST_P(FontLoad, WhatCannotHoldAFontLoadsNothing) {
    const std::string font = make_font(height());
    const std::vector<std::pair<const char*, std::vector<Arg>>> cases = {
        {"no parameter", {}},
        {"NIL", {Value{}}},
        {"a number", {num(4080)}},
        {"a logical", {yes()}},
        {"an array holding a font", {arr({str(font)})}},
        {"the empty string", {str("")}},
        {"one byte short", {str(font.substr(0, font.size() - 1))}},
        {"a smaller font's size", {str(font.substr(0, 255 * 8 - 1))}},
        {"the font as parameter 2", {Value{}, str(font)}},
    };
    for (const auto& [what, args] : cases) {
        SCOPED_TRACE(what);
        h->machine->interrupt_log().clear();
        EXPECT_EQ(h->call(loader().name, args), Value{});
        expect_nothing_loaded();
    }
    EXPECT_LEDGER_CLEAN(*h);
}

std::string params_name(const testing::TestParamInfo<Params>& info) {
    return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(RealAndProtected, FontLoad,
                         testing::Combine(testing::Values("dos", "extender"), testing::ValuesIn(loaders)),
                         params_name);

} // namespace
