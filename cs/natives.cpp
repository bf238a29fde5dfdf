#include "cs/natives.hpp"

namespace cs {

std::span<const xbase::Native> natives() { return {}; }

} // namespace cs
