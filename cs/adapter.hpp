#pragma once
// The class of the display adapter: 0 monochrome, 1 CGA, 2 EGA, 3 VGA.
namespace cs {

void CS_GETCARD();

} // namespace cs
