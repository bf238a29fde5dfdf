#include "cs/fonts.hpp"

#include <cstdint>

#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace cs {

namespace {

// Video BIOS int 10h, AX = 1100h: load a user font. Subfunction 00h loads the
// glyphs alone; unlike 10h it leaves the programmed character height and the
// number of text rows as they are.
constexpr uint8_t video_bios = 0x10;
constexpr uint16_t load_user_font = 0x1100;
// 255, not 256: code 255 keeps the glyph it has.
constexpr uint16_t glyph_count = 255;
constexpr uint16_t first_code = 0;
constexpr uint8_t font_block = 0;

// The BIOS reads glyph_count * height bytes at ES:BP. A string that is
// missing, not a string or shorter than that loads nothing: the BIOS would
// otherwise read the null address or past the string's end, and a part of a
// font mixed with the old glyphs is no use to anyone.
void load_font(uint8_t height) {
    const uint32_t bytes_used = uint32_t{glyph_count} * height;
    if (!(xbase::_parinfo(1) & xbase::type_character)) return;
    if (xbase::_parclen(1) < bytes_used) return;
    const xbase::FarPtr glyphs = xbase::_parc(1);
    if (glyphs.is_null()) return;

    // The glyph address goes in BP, so the caller's registers are kept on the
    // stack around the call, as the run time expects them back.
    xbase::Registers& r = xbase::cpu();
    xbase::push(r.bp);
    xbase::push(r.ds);
    xbase::push(r.es);
    xbase::push(r.si);
    xbase::push(r.di);

    r.ax = load_user_font;
    r.bx = static_cast<uint16_t>((height << 8) | font_block);
    r.cx = glyph_count;
    r.dx = first_code;
    r.es = glyphs.segment;
    r.bp = glyphs.offset;
    xbase::interrupt(video_bios);

    r.di = xbase::pop();
    r.si = xbase::pop();
    r.es = xbase::pop();
    r.ds = xbase::pop();
    r.bp = xbase::pop();
}

} // namespace

void CS_LOADCGA() { load_font(8); }
void CS_LOADEGA() { load_font(14); }
void CS_LOADVGA() { load_font(16); }

} // namespace cs
