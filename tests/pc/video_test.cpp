// The video BIOS per adapter class: the CRT controller word, 1A00h, 12h/BL=10h
// and the font load into the character generator, in real and protected mode.
#include "platform/pc/video.hpp"

#include <gtest/gtest.h>

#include "platform/pc/bios_data.hpp"
#include "tests/pc/pc_support.hpp"
#include "tests/support/harness.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace {

using pc::Adapter;
using pctest::config;
using pctest::issue;

// Runs INT 10h calls against each adapter class and checks the registers that come back and the
// glyphs stored in the character generator. The table gives the expected answers per adapter, and
// the parameterised tests repeat them under several machine profiles. The font tests build a
// patterned font, load it with function 1100h, either from a native routine run by the harness or
// straight through issue, and then read the glyphs back block by block. Each glyph slot holds 16
// lines, and whatever a load does not cover must stay as it was.
struct AdapterRow {
    Adapter adapter;
    const char* name;
    uint16_t crt_port;
    bool display_combination; // 1A00h answers AL = 1Ah
    // BL holds the active display code, 08h for a colour VGA and 07h for a monochrome one; BH is 0
    // for no second display. Rows without the function hold 0 here, which the test does not read.
    uint16_t combination_bx;
    bool ega_information;     // 12h/BL=10h changes BL
};

const AdapterRow adapters[] = {
    {Adapter::mono, "mono", 0x3B4, false, 0, false},
    {Adapter::cga, "cga", 0x3D4, false, 0, false},
    {Adapter::ega, "ega", 0x3D4, false, 0, true},
    {Adapter::vga, "vga", 0x3D4, true, 0x0008, true},
    {Adapter::vga_mono, "vga_mono", 0x3B4, true, 0x0007, true},
};

// Combines the five adapters with two profiles, which gives ten cases.
class VideoBios : public ::testing::TestWithParam<std::tuple<AdapterRow, const char*>> {};

TEST_P(VideoBios, AnswersAsItsClassDoes) {
    auto [row, profile] = GetParam();
    pc::Machine m(config(profile, row.adapter));
    EXPECT_EQ(m.memory().read16(pc::layout::bios_data + pc::bios_data::crt_port), row.crt_port);

    auto combination = issue(m, 0x10, [](pc::Registers& r) {
        r.ax = 0x1A00;
        // Marker values in BX and CX show whether the call wrote to them.
        r.bx = 0xBBBB;
        r.cx = 0xCCCC;
    });
    if (row.display_combination) {
        EXPECT_EQ(combination.ax, 0x1A1A);
        EXPECT_EQ(combination.bx, row.combination_bx);
    } else {
        // Without the function AL stays 0, which is how a program tells that BX holds no answer.
        EXPECT_EQ(combination.ax, 0x1A00);
        EXPECT_EQ(combination.bx, 0xBBBB);
    }
    EXPECT_EQ(combination.cx, 0xCCCC);

    auto ega = issue(m, 0x10, [](pc::Registers& r) {
        r.ax = 0x1200;
        // BL = 10h selects the query, and BL still holding 10h afterwards means no EGA or VGA. BH
        // starts as FFh so that an answer of 0 or 1 must have been written.
        r.bx = 0xFF10;
        r.cx = 0xCCCC;
    });
    EXPECT_EQ(ega.bx & 0xFF, row.ega_information ? 0x03 : 0x10);
    if (row.ega_information) {
        // BH is 0 for colour and 1 for monochrome. CX is checked only in the other branch, since a
        // BIOS with this call returns switch and feature bits there.
        EXPECT_EQ(ega.bx >> 8, row.adapter == Adapter::vga_mono ? 1 : 0);
    } else {
        EXPECT_EQ(ega.cx, 0xCCCC);
    }
    // The caller's segments and stack come back in either mode.
    EXPECT_EQ(ega.ds, m.program_data_segment());
    EXPECT_EQ(ega.ss, m.program_stack_segment());
}

INSTANTIATE_TEST_SUITE_P(Adapters, VideoBios,
                         ::testing::Combine(::testing::ValuesIn(adapters), ::testing::Values("dos", "extender")),
                         [](const ::testing::TestParamInfo<std::tuple<AdapterRow, const char*>>& p) {
                             // Gives names such as vga_mono_dos; GoogleTest accepts only letters,
                             // digits and underscores in them.
                             return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param);
                         });

// A font of `count` glyphs of `height` bytes, glyph c filled with c ^ line.
std::string font(unsigned count, unsigned height) {
    std::string s;
    for (unsigned c = 0; c < count; ++c)
        for (unsigned line = 0; line < height; ++line) s.push_back(static_cast<char>(c ^ line));
    return s;
}

// A failed ASSERT_EQ leaves only this helper; a caller's loop goes on to the next code.
void expect_glyph(const pc::VideoAdapter& v, unsigned block, unsigned code, unsigned height) {
    auto g = v.glyph(block, code);
    for (unsigned line = 0; line < height; ++line)
        ASSERT_EQ(g[line], static_cast<uint8_t>(code ^ line)) << "code " << code << " line " << line;
}

// The loader's call, as the layer makes it: ES:BP the string's own address.
void load_vga_font() {
    using namespace xbase;
    FarPtr glyphs = _parc(1);
    // The call takes the font's offset in BP, the register that conventionally holds the stack
    // frame, so its old value is kept and put back afterwards.
    uint16_t saved_bp = cpu().bp;
    cpu().ax = 0x1100;
    cpu().es = glyphs.segment;
    cpu().bp = glyphs.offset;
    // 255 glyphs from code 0 end at code 254; at 16 bytes each that is 4080 bytes.
    cpu().cx = 255;
    cpu().dx = 0;
    // BH = 10h gives 16 bytes per glyph and BL = 0 the block.
    cpu().bx = 0x1000;
    interrupt(0x10);
    cpu().bp = saved_bp;
}

class FontLoad : public ::testing::TestWithParam<const char*> {};

TEST_P(FontLoad, LoadsCodes0To254AndKeeps255) {
    test::Harness h(pctest::config(GetParam(), Adapter::vga));
    pc::VideoAdapter& v = h.machine->video();
    const uint8_t kept[] = {0x5A, 0xA5, 0x5A};
    v.set_glyph(0, 255, kept);
    // The string holds 256 glyphs although the call asks for 255. Loading one too many would put
    // FFh over the 5Ah at the top of code 255.
    h.call(load_vga_font, {test::str(font(256, 16))});
    for (unsigned code = 0; code < 255; ++code) expect_glyph(v, 0, code, 16);
    EXPECT_EQ(v.glyph(0, 255)[0], 0x5A);
    EXPECT_EQ(v.glyph(0, 255)[2], 0x5A);
    ASSERT_EQ(v.font_loads().size(), 1u);
    EXPECT_EQ(v.font_loads()[0].count, 255);
    EXPECT_EQ(v.font_loads()[0].bytes_per_glyph, 16);
    EXPECT_LEDGER_CLEAN(h);
}

INSTANTIATE_TEST_SUITE_P(Modes, FontLoad, ::testing::Values("dos", "extender", "windows"));

TEST(FontLoad, AdaptersWithoutCharacterGeneratorIgnoreIt) {
    for (Adapter a : {Adapter::mono, Adapter::cga}) {
        test::Harness h(pctest::config("extender", a));
        h.call(load_vga_font, {test::str(font(255, 16))});
        EXPECT_TRUE(h.machine->video().font_loads().empty());
        // The font has 1 ^ 0 = 1 in this byte, so 0 shows that nothing was stored.
        EXPECT_EQ(h.machine->video().glyph(0, 1)[0], 0);
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(FontLoad, BlockFirstCodeAndShortGlyphsKeepTheRestOfTheSlot) {
    pc::Machine m(config("dos", Adapter::ega));
    pc::VideoAdapter& v = m.video();
    const uint8_t old[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    v.set_glyph(3, 0x41, old);
    // FarPtr takes the offset first and the segment second.
    pc::FarPtr at{0x0200, m.program_data_segment()};
    pctest::put_bytes(m, at, "\x11\x22\x33\x44\x55\x66\x77\x88");
    issue(m, 0x10, [&](pc::Registers& r) {
        r.ax = 0x1100;
        r.es = at.segment;
        r.bp = at.offset;
        r.cx = 1;
        r.dx = 0x41;
        r.bx = 0x0803; // 8 bytes per glyph, block 3
    });
    auto g = v.glyph(3, 0x41);
    EXPECT_EQ(g[0], 0x11);
    EXPECT_EQ(g[7], 0x88);
    EXPECT_EQ(g[8], 1); // below the loaded lines: as it was
    // The same code in block 0 stays blank, so the block number in BL was honoured.
    EXPECT_EQ(v.glyph(0, 0x41)[0], 0);
}

TEST(FontLoad, CodesPast255StayOutOfTheNextBlock) {
    pc::Machine m(config("dos", Adapter::vga));
    pc::FarPtr at{0x0200, m.program_data_segment()};
    pctest::put_bytes(m, at, font(4, 8));
    issue(m, 0x10, [&](pc::Registers& r) {
        r.ax = 0x1100;
        r.es = at.segment;
        r.bp = at.offset;
        r.cx = 4;
        // Four glyphs from 254 would run to code 257. Only 254 and 255 exist in the block; the
        // other two must be dropped.
        r.dx = 254;
        r.bx = 0x0800;
    });
    EXPECT_EQ(m.video().glyph(0, 254)[1], 0 ^ 1);
    EXPECT_EQ(m.video().glyph(0, 255)[1], 1 ^ 1);
    // Had the third glyph spilled over into block 1, this byte would be 2 ^ 1 = 3.
    EXPECT_EQ(m.video().glyph(1, 0)[1], 0);
}

TEST(FontLoad, GlyphsPastTheSegmentFault) {
    pc::Machine m(config("dos", Adapter::vga));
    EXPECT_THROW(issue(m, 0x10,
                       [&](pc::Registers& r) {
                           r.ax = 0x1100;
                           r.es = 0x1000;
                           // Only 2048 bytes are left in the segment from here, enough for 128 of
                           // the 255 glyphs.
                           r.bp = 0xF800; // 4080 bytes from here pass FFFFh
                           r.cx = 255;
                           r.bx = 0x1000;
                       }),
                 pc::Fault);
}

} // namespace
