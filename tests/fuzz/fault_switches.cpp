#include "tests/fuzz/fault_switches.hpp"

#include "platform/runtime/symbols.hpp"

namespace fuzz {

void apply_fault_switches(FuzzedDataProvider& in, pc::Machine& machine) {
    (void)in;
    (void)machine;
}

bool may_fault(std::string_view name) { return runtime::symbol_key(name) == "FT_INT86"; }

} // namespace fuzz
