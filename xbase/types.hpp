#pragma once
// The types the layer shares with its platform: far pointers, the CPU's
// registers and flag bits, the symbol-table entry of a native.
#include "platform/pc/errors.hpp"
#include "platform/pc/far_ptr.hpp"
#include "platform/pc/registers.hpp"
#include "platform/runtime/symbols.hpp"

namespace xbase {

using pc::FarPtr;
using pc::Registers;
namespace flag = pc::flag;

// A native function under its xBase name.
using Native = runtime::Symbol;

} // namespace xbase
