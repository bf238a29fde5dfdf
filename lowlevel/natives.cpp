#include "lowlevel/natives.hpp"

#include "lowlevel/yield.hpp"

namespace lowlevel {

namespace {

constexpr xbase::Native table[] = {
    // Time-slice release
    {"OL_YIELD", OL_YIELD},
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace lowlevel
