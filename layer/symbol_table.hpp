#pragma once
// The symbol table of the whole layer: the three subsystems' natives together.
#include "platform/runtime/symbols.hpp"

namespace layer {

runtime::SymbolTable symbol_table();

} // namespace layer
