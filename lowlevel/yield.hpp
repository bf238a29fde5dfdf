#pragma once
// Time-slice release: OL_YIELD hands the rest of the time slice back to a
// multitasking host (Windows or OS/2) through int 2Fh 1680h, directly or
// through DPMI 0300h, as its own probe of the host decides.
#include <cstdint>

namespace lowlevel {

// 1 when the release must go through DPMI (a protected-mode DPMI client with
// no OS/2 host), else 0. Probes once per run; later calls read the answer.
uint16_t ol_run_mode();

// OL_YIELD(): releases the time slice. Ignores its arguments, gives NIL.
void OL_YIELD();

} // namespace lowlevel
