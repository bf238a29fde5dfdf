/*
 * Runs a real-mode interrupt by far-calling its handler, with registers taken from and written
 * back to one set in memory. The handler's address is asked of DOS first, then the set is loaded,
 * the stack position noted and an interrupt frame built. Static storage carries the set's address
 * and the stack position across the call, so a busy word refuses nested calls.
 */
#include "lowlevel/vector_int.hpp"

#include "lowlevel/register_set.hpp"
#include "xbase/host.hpp"

namespace lowlevel {

const xbase::Static<VectorState> ll_vector_state;
const xbase::Static<uint16_t> ll_vector_busy;

namespace {

using xbase::cpu;
using xbase::FarPtr;

constexpr uint8_t dos_interrupt = 0x21;
constexpr uint8_t dos_get_vector = 0x35;
constexpr uint32_t vector_table_end = 0x400; // linear

FarPtr vector_of(uint8_t number) {
    cpu().ax = static_cast<uint16_t>((dos_get_vector << 8) | number);
    xbase::interrupt(dos_interrupt);
    return FarPtr{cpu().bx, cpu().es};
}

// An address inside the vector table cannot be code: 0000:0000 is refused, while 0040:0000 is
// linear 400h and passes.
bool leads_to_no_handler(FarPtr handler) {
    return (uint32_t{handler.segment} << 4) + handler.offset < vector_table_end;
}

// The set as a handler that fails at once would leave it.
void refuse(FarPtr set, uint16_t flags) {
    RegisterSet words = RegisterSet::load(set);
    words.flags = static_cast<uint16_t>(flags | xbase::flag::carry);
    words.store(set);
}

void save_callers_registers() {
    xbase::push(cpu().ds);
    xbase::push(cpu().si);
    xbase::push(cpu().di);
    xbase::push(cpu().bp);
}

void restore_callers_registers() {
    cpu().bp = xbase::pop();
    cpu().di = xbase::pop();
    cpu().si = xbase::pop();
    cpu().ds = xbase::pop();
}

// The set's FLAGS word is not loaded; it only carries a result.
void load_registers(const RegisterSet& set) {
    auto& r = cpu();
    r.ax = set.ax;
    r.bx = set.bx;
    r.cx = set.cx;
    r.dx = set.dx;
    r.si = set.si;
    r.di = set.di;
    r.bp = set.bp;
    r.ds = set.ds;
    r.es = set.es;
}

RegisterSet registers_now() {
    const auto& r = cpu();
    return RegisterSet{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, r.flags};
}

void call_through_vector(uint16_t number, FarPtr set, uint16_t entry_flags) {
    VectorState state;
    state.set_offset = set.offset;
    state.set_segment = set.segment;
    ll_vector_state.set(state);

    save_callers_registers();

    FarPtr handler = vector_of(static_cast<uint8_t>(number));
    if (leads_to_no_handler(handler)) {
        refuse(set, entry_flags);
        restore_callers_registers();
        return;
    }
    state.handler_offset = handler.offset;
    state.handler_segment = handler.segment;
    ll_vector_state.set(state);

    // Must follow the vector query, which overwrites AX, BX and ES.
    load_registers(RegisterSet::load(set));

    state.stack_segment = cpu().ss;
    state.stack_pointer = cpu().sp;
    ll_vector_state.set(state);

    // The frame of an interrupt: flags, then the far return address.
    xbase::pushf();
    // Comes after the flags are pushed, so a handler ending in IRET brings back the interrupt flag
    // as it was.
    xbase::cli();
    state = ll_vector_state.get();
    xbase::far_call(FarPtr{state.handler_offset, state.handler_segment});

    // Whatever the handler left on the stack (the flags word after a RETF,
    // or anything else) goes.
    state = ll_vector_state.get();
    cpu().ss = state.stack_segment;
    cpu().sp = state.stack_pointer;

    // Stored before the caller's registers return, or the set would show their BP, DI, SI and DS
    // instead of the handler's.
    registers_now().store(FarPtr{state.set_offset, state.set_segment});
    restore_callers_registers();
}

} // namespace

void ll_vector_int(uint16_t number, FarPtr set) {
    // Taken before the DOS query can change the flags; a refusal reports these with carry set.
    uint16_t entry_flags = cpu().flags;
    if (ll_vector_busy.get() != 0) {
        refuse(set, entry_flags);
        return;
    }
    ll_vector_busy.set(1);
    try {
        call_through_vector(number, set, entry_flags);
    } catch (...) {
        // A handler that faults must not leave every later call refused.
        ll_vector_busy.set(0);
        throw;
    }
    ll_vector_busy.set(0);
}

} // namespace lowlevel
