/*
 * Answers int 10h for font loads and adapter queries, and keeps the loaded glyphs where a test can
 * read them. The constructor hooks the real-mode vector to bios(); on a protected-mode machine it
 * also routes interrupts through reflect(), which switches to real mode and reaches the same
 * handler. Both paths therefore fill one generator, which glyph() reads.
 */
#pragma once
// A video BIOS and the extender's reflection of int 10h, installed on a bare
// machine, until the machine brings its own video adapter.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/harness.hpp"

namespace test {

struct VideoStandIn {
    static constexpr int blocks = 8;
    static constexpr int max_height = 32;
    using Glyphs = std::array<std::array<uint8_t, 256 * max_height>, blocks>;

    // The hook captures this, so the object must stay at its address for as long as the machine
    // can raise int 10h. The EEh fill lets a test tell untouched scan lines from loaded ones.
    VideoStandIn(pc::Machine& m, pc::Adapter a) : machine(m), adapter(a) {
        for (auto& block : generator) block.fill(0xEE);
        bool mono = a == pc::Adapter::mono || a == pc::Adapter::vga_mono;
        m.memory().write16(pc::layout::bios_data + 0x63, mono ? 0x3B4 : 0x3D4);
        m.hook_vector(0x10, pc::map::bios_segment, [this](pc::Machine& mm) { return bios(mm); });
        if (m.profile().protected_mode()) {
            m.set_protected_interrupt([](pc::Machine& mm, uint8_t n) { reflect(mm, n); });
        }
    }

    bool has_generator() const { return adapter != pc::Adapter::mono && adapter != pc::Adapter::cga; }

    pc::Return bios(pc::Machine& m) {
        auto& r = m.regs();
        // BH is the glyph height, CX the count and DX the first code. With 16 lines and 255
        // glyphs, 4080 bytes are copied from ES:BP.
        if (r.ax == 0x1100 && has_generator()) {
            uint32_t n = uint32_t{r.cx} * r.bh();
            auto src = m.bytes(pc::FarPtr{r.bp, r.es}, n);
            std::memcpy(&generator[r.bl() & 7][size_t{r.dx} * r.bh()], src.data(), n);
        } else if (r.ax == 0x1A00) {
            // Other adapters leave AL at 00h, which tells the caller that the function is not
            // supported.
            if (adapter == pc::Adapter::vga || adapter == pc::Adapter::vga_mono) {
                r.set_al(0x1A);
                r.bx = adapter == pc::Adapter::vga ? 0x0008 : 0x0007;
            }
        } else if (r.ah() == 0x12 && r.bl() == 0x10) {
            if (adapter == pc::Adapter::ega || adapter == pc::Adapter::vga || adapter == pc::Adapter::vga_mono) {
                r.bx = 0x0003;
                r.cx = 0x0009;
            }
        }
        return pc::Return::iret;
    }

    // The extender: int 10h on the real-mode stack, with the font load's
    // glyphs copied to its transfer buffer.
    static void reflect(pc::Machine& m, uint8_t n) {
        auto& r = m.regs();
        pc::Registers saved = r;
        bool font_load = n == 0x10 && r.ax == 0x1100;
        // The glyphs are copied while ES:BP still holds the caller's protected-mode address,
        // before it is pointed at the transfer buffer.
        if (font_load) {
            uint32_t count = uint32_t{r.cx} * r.bh();
            auto src = m.bytes(pc::FarPtr{r.bp, r.es}, count);
            auto dst = m.real_bytes(pc::FarPtr{0, pc::map::transfer_segment}, count);
            std::memcpy(dst.data(), src.data(), count);
            r.es = pc::map::transfer_segment;
            r.bp = 0;
        }
        r.ss = pc::map::host_stack_segment;
        r.sp = 0xFFFE;
        m.set_protected_now(false);
        m.real_mode_interrupt(n);
        m.set_protected_now(true);
        // Only the segments and stack pointer go back; AX, BX and CX keep the BIOS's answers.
        r.ss = saved.ss;
        r.sp = saved.sp;
        r.ds = saved.ds;
        if (font_load) {
            r.es = saved.es;
            r.bp = saved.bp;
        }
    }

    // Glyphs lie packed at the loaded height, so pass that same height: at 16 lines, code 65
    // starts at byte 1040.
    std::vector<uint8_t> glyph(int block, int code, int height) const {
        const uint8_t* at = &generator[block][size_t(code) * height];
        return {at, at + height};
    }

    pc::Machine& machine;
    pc::Adapter adapter;
    Glyphs generator{};
};

} // namespace test
