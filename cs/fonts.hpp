#pragma once
// Text-mode screen fonts: parameter 1 holds the glyphs of the character codes
// 0 to 254, h bytes each (one per scan line from the top), which go into font
// block 0 of the character generator. Code 255 keeps its glyph. The result is
// NIL.
namespace cs {

void CS_LOADCGA(); // 8 scan lines
void CS_LOADEGA(); // 14 scan lines
void CS_LOADVGA(); // 16 scan lines

} // namespace cs
