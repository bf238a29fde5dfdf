#include "serial/natives.hpp"

namespace serial {

std::span<const xbase::Native> natives() { return {}; }

} // namespace serial
