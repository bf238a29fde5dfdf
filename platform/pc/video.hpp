#pragma once
// The video adapter and its BIOS (int 10h), as far as a program can tell the
// adapter's class and load text-mode fonts:
// - AX = 1A00h read display combination: a VGA BIOS answers AL = 1Ah and the
//   display codes in BX (BL active, BH alternate); MDA, CGA and EGA BIOSes do
//   not know the call and leave every register as it was.
// - AH = 12h, BL = 10h EGA information: an EGA or VGA BIOS answers BH (0
//   colour, 1 monochrome), BL (memory code) and CX (feature bits, switches);
//   MDA and CGA leave BL = 10h.
// - AX = 1100h load user font: ES:BP glyphs, CX characters, DX first code, BL
//   font block, BH bytes per character. Only EGA and VGA have a loadable
//   character generator; MDA and CGA ignore the call. Subfunction 00h leaves
//   the programmed character height and the rows alone, so nothing else
//   changes.
// Every other function is unanswered. The CRT controller port word of the
// BIOS data area follows the class (see crt_controller_port).
//
// Test-facing API:
//   machine.video().adapter()                    the class
//   machine.video().glyph(block, code)           32 bytes of a glyph
//   machine.video().set_glyph(block, code, bytes)
//   machine.video().font_loads()                 every 1100h the adapter carried out
// The interrupt log of the machine records every int 10h that was issued.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/handler.hpp"
#include "platform/pc/machine_config.hpp"

namespace pc {

class Machine;

class VideoAdapter {
public:
    static constexpr unsigned font_blocks = 8;
    static constexpr unsigned glyphs_per_block = 256;
    static constexpr unsigned max_glyph_bytes = 32;

    struct FontLoad {
        uint8_t block = 0;
        uint16_t first_code = 0;
        uint16_t count = 0;
        uint8_t bytes_per_glyph = 0;
    };

    explicit VideoAdapter(Adapter adapter);

    Adapter adapter() const { return adapter_; }
    bool has_character_generator() const;
    bool has_display_combination() const;
    bool answers_ega_information() const;
    uint16_t crt_controller_port() const;

    std::span<const uint8_t, max_glyph_bytes> glyph(unsigned block, unsigned code) const;
    void set_glyph(unsigned block, unsigned code, std::span<const uint8_t> bytes);
    const std::vector<FontLoad>& font_loads() const { return loads_; }

    // The int 10h handler in ROM.
    Return bios(Machine& machine);

private:
    void display_combination(Machine& machine);
    void ega_information(Machine& machine);
    void load_user_font(Machine& machine);
    std::span<uint8_t, max_glyph_bytes> glyph_slot(unsigned block, unsigned code);

    Adapter adapter_;
    std::vector<uint8_t> generator_;
    std::vector<FontLoad> loads_;
};

} // namespace pc
