#include "lowlevel/natives.hpp"

#include "lowlevel/bits.hpp"
#include "lowlevel/mem2str.hpp"
#include "lowlevel/yield.hpp"

namespace lowlevel {

namespace {

constexpr xbase::Native table[] = {
    // Time-slice release
    {"OL_YIELD", OL_YIELD},

    // Conventional memory and bit test
    {"LL_MEM2STR", LL_MEM2STR},
    {"LL_ISBITON", LL_ISBITON},
    // end of conventional memory and bit test
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace lowlevel
