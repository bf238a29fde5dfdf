#include "lowlevel/natives.hpp"

#include "lowlevel/dos_fields.hpp"
#include "lowlevel/handle_copy.hpp"

namespace lowlevel {

namespace {

const xbase::Native table[] = {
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
