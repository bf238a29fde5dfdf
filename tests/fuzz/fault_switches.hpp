#pragma once
// The machine's fault switches, set from fuzz input, and which natives may
// end in a simulated fault when given arguments of any shape.
#include <fuzzer/FuzzedDataProvider.h>

#include <string_view>

#include "platform/pc/machine.hpp"

namespace fuzz {

struct Switches {
    // The host refuses to free descriptors or DOS blocks: what a native could
    // not give back then stays with the host, not with the native.
    bool frees_refused = false;
};

Switches apply_fault_switches(FuzzedDataProvider& in, pc::Machine& machine);

// FT_INT86 issues whatever interrupt it is given with whatever registers: a
// service that is handed a bad buffer faults as it would on the machine.
bool may_fault(std::string_view name);

} // namespace fuzz
