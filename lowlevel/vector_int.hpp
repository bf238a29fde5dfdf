#pragma once
// A real-mode interrupt handler called with a register set, for real mode
// only (ll_run_mode gives 0). The handler is reached through its vector, not
// through INT, and entered as an interrupt would enter it.
#include <cstdint>

#include "xbase/storage.hpp"
#include "xbase/types.hpp"

namespace lowlevel {

// What ll_vector_int keeps during one call, where it stays reachable whatever
// the handler leaves in DS, ES and SS:SP.
struct VectorState {
    uint16_t set_offset = 0, set_segment = 0;         // the caller's register set
    uint16_t handler_offset = 0, handler_segment = 0; // from the vector
    uint16_t stack_segment = 0, stack_pointer = 0;    // just before the handler's frame
};
static_assert(sizeof(VectorState) == 12);

extern const xbase::Static<VectorState> ll_vector_state;
// 1 while a call of ll_vector_int is in progress.
extern const xbase::Static<uint16_t> ll_vector_busy;

// Calls the handler of the low byte of `number` with the first nine words of
// the set (FLAGS is not read) and writes all ten back as the handler returned
// them. The stack is reloaded afterwards, so a handler that returns with RETF
// and leaves the flags behind does no harm. DS, SI, DI and BP come back as
// found; the other registers and the flags (interrupt and direction flags
// included) as the handler left them.
//
// Two cases call nothing, leave the nine register words of the set as they
// were and write FLAGS with the carry flag set:
// - the vector points into the interrupt vector table (0:0 among such), where
//   no handler can be;
// - another call is in progress (from the handler it called, or from an
//   interrupt handler), whose state a second call would overwrite.
void ll_vector_int(uint16_t number, xbase::FarPtr set);

} // namespace lowlevel
