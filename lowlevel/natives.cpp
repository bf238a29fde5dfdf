#include "lowlevel/natives.hpp"

#include "lowlevel/bits.hpp"
#include "lowlevel/dos_fields.hpp"
#include "lowlevel/handle_copy.hpp"
#include "lowlevel/int86.hpp"
#include "lowlevel/mem2str.hpp"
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

    // Conventional memory and bit test
    {"LL_MEM2STR", LL_MEM2STR},
    {"LL_ISBITON", LL_ISBITON},
    // end of conventional memory and bit test

    // DOS date and time fields, handle copy
    {"_LFDTAYEAR", lf_dta_year},
    {"_LFDTAMON", lf_dta_mon},
    {"_LFDTADAY", lf_dta_day},
    {"_LFDTAHOUR", lf_dta_hour},
    {"_LFDTAMIN", lf_dta_min},
    {"_LFDTASEC", lf_dta_sec},
    {"_LFFCPY", lf_fcpy},
    // end of DOS date and time fields, handle copy
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace lowlevel
