#include "lowlevel/run_mode.hpp"

#include "xbase/host.hpp"

namespace lowlevel {

const xbase::Static<uint16_t> ll_mode_cache{run_mode_not_probed};

namespace {

using xbase::cpu;

constexpr uint16_t msw_protection_enable = 0x0001;
constexpr uint8_t multiplex_interrupt = 0x2F;
constexpr uint16_t multiplex_get_cpu_mode = 0x1686;

// The 8086 and 80186 push SP after decrementing it; later processors push the
// value it had before. Those older ones have no SMSW either.
bool older_than_80286() {
    xbase::push_sp();
    uint16_t pushed = xbase::pop();
    return pushed != cpu().sp;
}

bool protection_enabled() { return (xbase::smsw() & msw_protection_enable) != 0; }

// IOPL can be cleared only at privilege level 0 outside virtual-8086 mode: a
// DPMI client of the extender's own host. Elsewhere POPF keeps the field.
bool iopl_can_be_cleared() {
    xbase::pushf();
    uint16_t flags = static_cast<uint16_t>(xbase::pop() & ~xbase::flag::iopl_mask);
    xbase::push(flags);
    xbase::popf();
    xbase::pushf();
    return (xbase::pop() & xbase::flag::iopl_mask) == 0;
}

// PE set but IOPL fixed: virtual-8086 mode, or a DPMI client of a host such
// as Windows or OS/2. Only the host can tell which.
bool host_reports_dpmi_client() {
    cpu().ax = multiplex_get_cpu_mode;
    xbase::interrupt(multiplex_interrupt);
    return cpu().ax == 0;
}

uint16_t probe_run_mode() {
    if (older_than_80286()) return run_mode_real;
    if (!protection_enabled()) return run_mode_real;
    if (iopl_can_be_cleared()) return run_mode_protected;
    return host_reports_dpmi_client() ? run_mode_protected : run_mode_real;
}

} // namespace

uint16_t ll_run_mode() {
    uint16_t cached = ll_mode_cache.get();
    if (cached != run_mode_not_probed) return cached;
    uint16_t mode = probe_run_mode();
    ll_mode_cache.set(mode);
    return mode;
}

} // namespace lowlevel
