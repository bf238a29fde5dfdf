#pragma once
// Which mode the program runs in: 1 in protected mode as a DPMI client, 0 in
// real mode (virtual-8086 mode included). Probed at the first request and kept
// for the rest of the run; the interrupt gateway and the conventional-memory
// copy choose their DPMI or direct path by it.
#include <cstdint>

#include "xbase/storage.hpp"

namespace lowlevel {

inline constexpr uint16_t run_mode_real = 0;
inline constexpr uint16_t run_mode_protected = 1;
inline constexpr uint16_t run_mode_not_probed = 0xFFFF;

// The answer of the first probe; run_mode_not_probed until then. Only
// ll_run_mode writes it.
extern const xbase::Static<uint16_t> ll_mode_cache;

uint16_t ll_run_mode();

} // namespace lowlevel
