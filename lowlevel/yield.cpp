#include "lowlevel/yield.hpp"

#include "lowlevel/dpmi_services.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"
#include "xbase/storage.hpp"

namespace lowlevel {

namespace {

using xbase::cpu;

constexpr uint8_t multiplex_interrupt = 0x2F;
constexpr uint16_t os2_presence = 0x4010;      // AX comes back changed under OS/2
constexpr uint16_t get_cpu_mode = 0x1686;      // AX = 0 for a DPMI client
constexpr uint16_t release_time_slice = 0x1680;
constexpr uint16_t protection_enable = 0x0001; // PE, bit 0 of the machine status word

constexpr uint16_t call_structure_bytes = dpmi_services::call::size;

// This function's own probe answer, kept for the rest of the run.
const xbase::Static<uint16_t> ol_probed{0};
const xbase::Static<uint16_t> ol_mode_cache{0};

bool os2_host_answers() {
    cpu().ax = os2_presence;
    xbase::interrupt(multiplex_interrupt);
    return cpu().ax != os2_presence;
}

// An 8086 pushes SP after decrementing it; the 80286 and later push the value
// SP had before the push.
bool older_than_80286() {
    xbase::push_sp();
    uint16_t pushed = xbase::pop();
    return pushed != cpu().sp;
}

bool protection_enabled() { return (xbase::smsw() & protection_enable) != 0; }

// Writes the flags with IOPL cleared and gives the IOPL field as it reads
// back: still set in virtual-8086 mode or where the privilege level may not
// change it.
uint16_t iopl_after_clearing() {
    xbase::pushf();
    uint16_t flags = xbase::pop();
    xbase::push(static_cast<uint16_t>(flags & ~xbase::flag::iopl_mask));
    xbase::popf();
    xbase::pushf();
    return static_cast<uint16_t>(xbase::pop() & xbase::flag::iopl_mask);
}

bool cpu_mode_is_protected() {
    cpu().ax = get_cpu_mode;
    xbase::interrupt(multiplex_interrupt);
    return cpu().ax == 0;
}

void release_directly() {
    cpu().ax = release_time_slice;
    xbase::interrupt(multiplex_interrupt);
}

// DPMI 0300h for int 2Fh with a structure that holds nothing but AX: zero
// flags, and SS:SP = 0:0 so that the host supplies the real-mode stack.
void release_through_dpmi() {
    xbase::Local<call_structure_bytes> call;
    xbase::far_fill(call.ptr(), 0, call_structure_bytes);
    auto eax = xbase::far_bytes(call.ptr() + dpmi_services::call::eax, 2);
    eax[0] = static_cast<uint8_t>(release_time_slice & 0xFF);
    eax[1] = static_cast<uint8_t>(release_time_slice >> 8);

    xbase::Registers& r = cpu();
    const uint16_t saved_es = r.es;
    const uint16_t saved_di = r.di;
    r.ax = dpmi_services::service::simulate_real_mode_interrupt;
    r.bx = multiplex_interrupt; // BL = interrupt, BH = 0: no A20 or controller reset
    r.cx = 0;                   // no words copied from the protected-mode stack
    r.es = call.ptr().segment;
    r.di = call.ptr().offset;
    xbase::interrupt(dpmi_services::interrupt);
    r.es = saved_es;
    r.di = saved_di;
}

} // namespace

uint16_t ol_run_mode() {
    if (ol_probed.get() == 1) return ol_mode_cache.get();
    ol_probed.set(1);
    // Under OS/2 the release is issued directly, in either mode.
    if (os2_host_answers()) return ol_mode_cache.get();
    if (older_than_80286()) return 0; // SMSW would not exist
    if (!protection_enabled()) return 0;
    uint16_t iopl = iopl_after_clearing();
    ol_mode_cache.set(1);
    if (iopl == 0) return 1;
    // IOPL stuck: virtual-8086 mode, or a client that may not change it.
    if (!cpu_mode_is_protected()) ol_mode_cache.set(0);
    return ol_mode_cache.get();
}

void OL_YIELD() {
    // Neither AL of the release nor the carry flag of the DPMI call is looked
    // at: where nothing answers, the call simply changes nothing.
    if (ol_run_mode() == 0) release_directly();
    else release_through_dpmi();
}

} // namespace lowlevel
