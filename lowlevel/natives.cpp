#include "lowlevel/natives.hpp"

#include "lowlevel/int86.hpp"
#include "lowlevel/stod.hpp"

namespace lowlevel {

namespace {

constexpr xbase::Native table[] = {
    // Interrupt gateway and date text
    {"FT_INT86", FT_INT86},
    {"FT_STOD", FT_STOD},
    // end of interrupt gateway and date text
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace lowlevel
