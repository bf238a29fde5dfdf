#pragma once
// The natives of this subsystem, each under its xBase name.
#include <span>

#include "xbase/types.hpp"

namespace cs {

std::span<const xbase::Native> natives();

} // namespace cs
