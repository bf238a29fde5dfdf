/*
 * Passes CPU, stack, interrupt and port operations to the machine of the running program, looked
 * up on each call, so nothing here works without one. cpu gives a reference, so values written
 * through it are what the next interrupt runs with.
 */
#include "xbase/host.hpp"

#include "platform/runtime/program.hpp"

namespace xbase {

namespace {
pc::Machine& machine() { return runtime::Program::current().machine(); }
} // namespace

Registers& cpu() { return machine().regs(); }
void interrupt(uint8_t number) { machine().software_interrupt(number); }
void far_call(FarPtr target) { machine().far_call(target); }
void push(uint16_t value) { machine().push(value); }
uint16_t pop() { return machine().pop(); }
void push_sp() { machine().push_sp(); }
uint16_t smsw() { return machine().machine_status_word(); }
void pushf() { machine().push(machine().regs().flags); }
void popf() { machine().load_flags(machine().pop()); }
void cli() { machine().regs().set_flag(flag::interrupt, false); }
void cld() { machine().regs().set_flag(flag::direction, false); }
uint8_t in_byte(uint16_t port) { return machine().port_in(port); }

uint16_t bios_data_word(uint16_t offset) {
    auto b = machine().bytes(FarPtr{offset, bios_data_area}, 2);
    // Low byte first: D4h, 03h reads as 03D4h.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

} // namespace xbase
