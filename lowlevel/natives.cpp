#include "lowlevel/natives.hpp"

namespace lowlevel {

std::span<const xbase::Native> natives() { return {}; }

} // namespace lowlevel
