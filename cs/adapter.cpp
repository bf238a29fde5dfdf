#include "cs/adapter.hpp"

#include <cstdint>

#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace cs {

namespace {

enum class AdapterClass : int16_t { monochrome = 0, cga = 1, ega = 2, vga = 3 };

constexpr uint8_t video_bios = 0x10;
constexpr uint16_t read_display_combination = 0x1A00;
constexpr uint8_t display_combination_answered = 0x1A; // AL after 1A00h
constexpr uint16_t alternate_select = 0x1200;
constexpr uint8_t ega_information = 0x10;               // BL for AH = 12h

// The BIOS data area word holding the I/O port of the active CRT controller,
// read through 0040h in either mode, never through segment or selector 0.
constexpr uint16_t crtc_port_word = 0x0063;
constexpr uint16_t monochrome_crtc_port = 0x3B4;

uint16_t crtc_port() { return xbase::bios_data_word(crtc_port_word); }

// A VGA BIOS answers the display combination call.
bool answers_display_combination() {
    xbase::Registers& r = xbase::cpu();
    r.ax = read_display_combination;
    xbase::interrupt(video_bios);
    return r.al() == display_combination_answered;
}

// An EGA-class BIOS changes BL when asked for its information.
bool answers_ega_information() {
    xbase::Registers& r = xbase::cpu();
    r.ax = alternate_select;
    r.set_bl(ega_information);
    xbase::interrupt(video_bios);
    return r.bl() != ega_information;
}

// The first test that decides wins; a monochrome display is told by the port
// word alone, without asking the BIOS, even when a VGA drives it.
AdapterClass adapter_class() {
    if (crtc_port() == monochrome_crtc_port) return AdapterClass::monochrome;
    if (answers_display_combination()) return AdapterClass::vga;
    if (answers_ega_information()) return AdapterClass::ega;
    return AdapterClass::cga;
}

} // namespace

void CS_GETCARD() { xbase::_retni(static_cast<int16_t>(adapter_class())); }

} // namespace cs
