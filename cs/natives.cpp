#include "cs/natives.hpp"

#include <array>

#include "cs/adapter.hpp"
#include "cs/fonts.hpp"

namespace cs {

namespace {

constexpr std::array table{
    // Screen fonts and adapter class.
    xbase::Native{"CS_LOADCGA", CS_LOADCGA},
    xbase::Native{"CS_LOADEGA", CS_LOADEGA},
    xbase::Native{"CS_LOADVGA", CS_LOADVGA},
    xbase::Native{"CS_GETCARD", CS_GETCARD},
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace cs
