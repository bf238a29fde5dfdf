#pragma once
// The DPMI services that the protected-mode paths of the interrupt gateway
// and the conventional-memory copy build on. Call them only when ll_run_mode
// gives 1. A selector that one of them gives belongs to the caller, who frees
// it before its native returns; 0 means nothing is held.
#include <cstdint>

#include "xbase/types.hpp"

namespace lowlevel {

// A new LDT descriptor with base segment × 16 + offset (up to 10FFEFh, not
// cut at 1 MB) covering limit + 1 bytes; 0 on failure.
uint16_t ll_make_selector(uint16_t segment, uint16_t offset, uint16_t limit);
// Clears ES first if it holds the selector. 1 freed, 0 refused.
uint16_t ll_free_selector(uint16_t selector);

// The selector of a new DOS memory block of at least size_bytes; 0 on failure.
uint16_t ll_dos_alloc(uint16_t size_bytes);
// 1 freed, 0 refused.
uint16_t ll_dos_free(uint16_t selector);

// The normalised real-mode address (offset 0 to 15) of selector:offset; 0:0
// when the host refuses or the address lies at or above 1 MB.
xbase::FarPtr ll_real_address(uint16_t selector, uint16_t offset);

// The real-mode interrupt of the low byte of `number`, simulated by the host
// with the input register set; all ten words of the output set are written
// (the two may be one set). 1 the host carried it out, 0 it refused. The
// handler's own carry comes back in the FLAGS word. Leaves DF clear.
uint16_t ll_dpmi_int(uint16_t number, xbase::FarPtr input, xbase::FarPtr output);

} // namespace lowlevel
