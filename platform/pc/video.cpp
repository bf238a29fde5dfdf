#include "platform/pc/video.hpp"

#include <algorithm>

#include "platform/pc/bios_data.hpp"
#include "platform/pc/machine.hpp"

namespace pc {

namespace {
// Display combination codes of int 10h 1A00h.
constexpr uint8_t display_vga_colour = 0x08;
constexpr uint8_t display_vga_mono = 0x07;
constexpr uint8_t display_combination_answer = 0x1A;

// What an EGA-class BIOS answers to 12h/BL=10h: 256 KB of video memory, no
// feature bits, the switch setting of an enhanced colour or a monochrome
// display.
constexpr uint8_t ega_memory_256k = 0x03;
constexpr uint16_t ega_switches_colour = 0x0009;
constexpr uint16_t ega_switches_mono = 0x000B;

constexpr uint16_t function_display_combination = 0x1A00;
constexpr uint8_t function_alternate_select = 0x12;
constexpr uint8_t subfunction_ega_information = 0x10;
constexpr uint16_t function_load_user_font = 0x1100;
} // namespace

VideoAdapter::VideoAdapter(Adapter adapter)
    : adapter_(adapter), generator_(font_blocks * glyphs_per_block * max_glyph_bytes) {}

bool VideoAdapter::has_character_generator() const {
    return adapter_ == Adapter::ega || adapter_ == Adapter::vga || adapter_ == Adapter::vga_mono;
}

bool VideoAdapter::has_display_combination() const {
    return adapter_ == Adapter::vga || adapter_ == Adapter::vga_mono;
}

bool VideoAdapter::answers_ega_information() const { return has_character_generator(); }

uint16_t VideoAdapter::crt_controller_port() const {
    return adapter_ == Adapter::mono || adapter_ == Adapter::vga_mono ? bios_data::crt_port_mono
                                                                       : bios_data::crt_port_colour;
}

std::span<uint8_t, VideoAdapter::max_glyph_bytes> VideoAdapter::glyph_slot(unsigned block, unsigned code) {
    if (block >= font_blocks || code >= glyphs_per_block) throw std::out_of_range("no such glyph");
    return std::span<uint8_t, max_glyph_bytes>(generator_.data() + (block * glyphs_per_block + code) * max_glyph_bytes,
                                                max_glyph_bytes);
}

std::span<const uint8_t, VideoAdapter::max_glyph_bytes> VideoAdapter::glyph(unsigned block, unsigned code) const {
    return const_cast<VideoAdapter*>(this)->glyph_slot(block, code);
}

void VideoAdapter::set_glyph(unsigned block, unsigned code, std::span<const uint8_t> bytes) {
    auto slot = glyph_slot(block, code);
    std::fill(slot.begin(), slot.end(), uint8_t{0});
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), slot.size()), slot.begin());
}

Return VideoAdapter::bios(Machine& machine) {
    Registers& r = machine.regs();
    if (r.ax == function_display_combination) display_combination(machine);
    else if (r.ah() == function_alternate_select && r.bl() == subfunction_ega_information) ega_information(machine);
    else if (r.ax == function_load_user_font) load_user_font(machine);
    return Return::iret;
}

void VideoAdapter::display_combination(Machine& machine) {
    if (!has_display_combination()) return;
    Registers& r = machine.regs();
    r.set_al(display_combination_answer);
    r.bx = adapter_ == Adapter::vga_mono ? display_vga_mono : display_vga_colour;
}

void VideoAdapter::ega_information(Machine& machine) {
    if (!answers_ega_information()) return;
    Registers& r = machine.regs();
    bool mono = adapter_ == Adapter::vga_mono;
    r.set_bh(mono ? 1 : 0);
    r.set_bl(ega_memory_256k);
    r.cx = mono ? ega_switches_mono : ega_switches_colour;
}

void VideoAdapter::load_user_font(Machine& machine) {
    if (!has_character_generator()) return;
    Registers& r = machine.regs();
    uint8_t bytes_per_glyph = r.bh();
    uint32_t length = uint32_t{r.cx} * bytes_per_glyph;
    // The BIOS reads the whole table from ES:BP: a range past the segment
    // faults like the BIOS's own reads would.
    auto source = machine.bytes(FarPtr{r.bp, r.es}, length);
    unsigned block = r.bl() % font_blocks;
    // Codes past 255 would land in the next block's memory; this generator
    // keeps each block to its 256 glyphs.
    unsigned count = std::min<unsigned>(r.cx, r.dx < glyphs_per_block ? glyphs_per_block - r.dx : 0);
    // Each glyph takes BH bytes of its 32-byte slot; the scan lines below
    // keep what they held.
    unsigned stored = std::min<unsigned>(bytes_per_glyph, max_glyph_bytes);
    for (unsigned i = 0; i < count; ++i) {
        auto from = source.subspan(std::size_t{i} * bytes_per_glyph, stored);
        std::copy(from.begin(), from.end(), glyph_slot(block, r.dx + i).begin());
    }
    loads_.push_back(FontLoad{static_cast<uint8_t>(block), r.dx, r.cx, bytes_per_glyph});
}

} // namespace pc
