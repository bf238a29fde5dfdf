#include "cs/natives.hpp"

#include <array>

#include "cs/code_pages.hpp"
#include "cs/sort_key.hpp"
#include "cs/upper_case.hpp"

namespace cs {

namespace {

constexpr std::array table{
    // Code pages, diacritics, upper case and sort key.
    xbase::Native{"CS_KAMLAT", CS_KAMLAT},
    xbase::Native{"CS_LATKAM", CS_LATKAM},
    xbase::Native{"CS_REMKAM", CS_REMKAM},
    xbase::Native{"CS_REMLAT", CS_REMLAT},
    xbase::Native{"CS_UPPKAM", CS_UPPKAM},
    xbase::Native{"CS_ORDKAM", CS_ORDKAM},

    // Screen fonts and adapter class.
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace cs
