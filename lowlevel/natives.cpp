#include "lowlevel/natives.hpp"

#include "lowlevel/int86.hpp"
#include "lowlevel/stod.hpp"
#include "lowlevel/yield.hpp"

namespace lowlevel {

namespace {

constexpr xbase::Native table[] = {
    // Interrupt gateway and date text
    {"FT_INT86", FT_INT86},
    {"FT_STOD", FT_STOD},
    // end of interrupt gateway and date text

    // Time-slice release
    {"OL_YIELD", OL_YIELD},
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace lowlevel
