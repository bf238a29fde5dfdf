#include "cs/natives.hpp"

#include <array>

#include "cs/adapter.hpp"
#include "cs/code_pages.hpp"
#include "cs/fonts.hpp"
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
    xbase::Native{"CS_LOADCGA", CS_LOADCGA},
    xbase::Native{"CS_LOADEGA", CS_LOADEGA},
    xbase::Native{"CS_LOADVGA", CS_LOADVGA},
    xbase::Native{"CS_GETCARD", CS_GETCARD},
};

} // namespace

std::span<const xbase::Native> natives() { return table; }

} // namespace cs
