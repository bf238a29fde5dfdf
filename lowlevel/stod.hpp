#pragma once
// FT_STOD: the date of an eight-character text, year (4 digits), month and
// day; anything after the eighth character is ignored. A parameter that is no
// such text, or text that names no valid date, gives the empty date.
namespace lowlevel {

void FT_STOD();

} // namespace lowlevel
