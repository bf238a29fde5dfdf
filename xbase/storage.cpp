/*
 * Gives locals their room by moving the simulated stack pointer, and reaches statics by their
 * offset in the running program's data.
 */
#include "xbase/storage.hpp"

#include "platform/runtime/program.hpp"
#include "platform/runtime/statics.hpp"

namespace xbase::detail {

namespace {
pc::Machine& machine() { return runtime::Program::current().machine(); }
} // namespace

FarPtr stack_reserve(uint16_t bytes) {
    pc::Registers& r = machine().regs();
    uint16_t rounded = static_cast<uint16_t>((bytes + 1u) & ~1u);
    // Sizes are rounded up to even, 5 to 6, and 100h bytes must stay free below: 5 bytes need SP
    // at 106h or more.
    if (r.sp < rounded + 0x100u) throw pc::Fault("stack overflow");
    r.sp = static_cast<uint16_t>(r.sp - rounded);
    FarPtr at{r.sp, r.ss};
    // Called for its range check alone.
    machine().bytes(at, rounded);
    return at;
}

void stack_release(FarPtr at, uint16_t bytes) {
    if (!runtime::Program::in_call()) return;
    pc::Registers& r = machine().regs();
    // Set from the block's address, so anything still pushed below it is dropped too.
    r.sp = static_cast<uint16_t>(at.offset + ((bytes + 1u) & ~1u));
    r.ss = at.segment;
}

uint16_t register_static(std::span<const uint8_t> load_value) { return runtime::register_static(load_value); }

FarPtr static_address(uint16_t offset) { return runtime::Program::current().static_address(offset); }

std::span<uint8_t> static_bytes(uint16_t offset, uint16_t size) {
    return machine().bytes(static_address(offset), size);
}

} // namespace xbase::detail
