/*
 * Answers int 31h for a protected-mode client. The entry point ticks the machine, counts the call,
 * finds its AX in a fixed table and runs the listed member function on the machine's live
 * registers. A handler returns true once its results are in place, and carry is cleared then; a
 * failure loads AX and sets carry instead. Refusals scripted by a test are consulted before the
 * handler, so a refused call allocates and frees nothing. DOS blocks live in a map from selector
 * to linear address, which keeps a block and its descriptor tied together until both are released.
 */
#include "platform/pc/dpmi.hpp"

#include <algorithm>
#include <cstring>

#include "platform/pc/machine.hpp"

namespace pc {

namespace {
// Room the host keeps below the words it copies onto a real-mode stack: the
// interrupt's own frame and what its handler pushes.
constexpr uint16_t real_stack_reserve_bytes = 64;

// Little-endian: bytes 34h 12h give 1234h. There is no range check here, so the span must reach at
// least to at + 1.
uint16_t get16(std::span<const uint8_t> s, uint16_t at) { return static_cast<uint16_t>(s[at] | (s[at + 1] << 8)); }

// Touches exactly two bytes, which is what leaves the high half of a 32-bit slot in the call
// structure as it was.
void put16(std::span<uint8_t> s, uint16_t at, uint16_t value) {
    s[at] = static_cast<uint8_t>(value);
    s[at + 1] = static_cast<uint8_t>(value >> 8);
}
} // namespace

// The middle column is the error of a scripted refusal; a handler picks its own code for a real
// failure. For 0000h a refusal gives 8011h, while CX = 0 gives 8021h from the handler.
const std::array<DpmiHost::Function, 8> DpmiHost::functions{{
    {0x0000, dpmi_error::descriptor_unavailable, &DpmiHost::allocate_descriptors},
    {0x0001, dpmi_error::invalid_selector, &DpmiHost::free_descriptor},
    {0x0006, dpmi_error::invalid_selector, &DpmiHost::get_base},
    {0x0007, dpmi_error::invalid_selector, &DpmiHost::set_base},
    {0x0008, dpmi_error::invalid_selector, &DpmiHost::set_limit},
    {0x0100, dpmi_error::dos_insufficient_memory, &DpmiHost::allocate_dos_memory},
    {0x0101, dpmi_error::dos_invalid_block, &DpmiHost::free_dos_memory},
    {0x0300, dpmi_error::invalid_value, &DpmiHost::simulate_real_mode_interrupt},
}};

void DpmiHost::refuse(uint16_t function, unsigned successes_first) { refusals_[function] = successes_first; }

void DpmiHost::accept(uint16_t function) { refusals_.erase(function); }

uint64_t DpmiHost::calls(uint16_t function) const {
    auto it = calls_.find(function);
    return it == calls_.end() ? 0 : it->second;
}

// Uses up one permitted success per call, even if the handler then fails by itself. With a count
// of 2 it returns false, false, then true from there on, because the entry stays at 0 until
// accept() erases it.
bool DpmiHost::refused(uint16_t function) {
    auto it = refusals_.find(function);
    if (it == refusals_.end()) return false;
    if (it->second == 0) return true;
    --it->second;
    return false;
}

// Returns false so that a handler can end with "return fail(...)". BX and the other registers stay
// as they are.
bool DpmiHost::fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.set_carry(true);
    return false;
}

void DpmiHost::serve() {
    machine_.tick();
    Registers& r = machine_.regs();
    // Kept apart from r because fail() overwrites AX, and the 0100h test after a refusal still
    // needs the function number.
    uint16_t ax = r.ax;
    ++calls_[ax];
    auto f = std::find_if(functions.begin(), functions.end(), [&](const Function& x) { return x.ax == ax; });
    if (f == functions.end()) {
        fail(r, dpmi_error::unsupported_function);
        return;
    }
    if (refused(ax)) {
        fail(r, f->refusal_error);
        // A refused 0100h also reports a largest block of 0 paragraphs, whatever the arena has
        // free.
        if (ax == 0x0100) r.bx = 0;
        return;
    }
    if ((this->*f->serve)(r)) r.set_carry(false);
}

// DOS block selectors are owned by the client too, so ownership alone would let 0001h free one and
// leave its memory allocated with a stale map entry.
bool DpmiHost::client_descriptor(uint16_t selector) const {
    return machine_.descriptors().owner(selector) == DescriptorOwner::client && !dos_blocks_.count(selector);
}

bool DpmiHost::allocate_descriptors(Registers& r) {
    if (r.cx == 0) return fail(r, dpmi_error::invalid_value);
    auto first = machine_.descriptors().allocate_consecutive(DescriptorOwner::client, r.cx);
    if (!first) return fail(r, dpmi_error::descriptor_unavailable);
    r.ax = *first;
    return true;
}

bool DpmiHost::free_descriptor(Registers& r) {
    if (!client_descriptor(r.bx)) return fail(r, dpmi_error::invalid_selector);
    machine_.descriptors().free(r.bx);
    return true;
}

// Accepts whatever descriptor the lookup finds, not just the client's. A base of 00123456h comes
// back as CX = 0012h, DX = 3456h.
bool DpmiHost::get_base(Registers& r) {
    auto d = machine_.descriptors().lookup(r.bx);
    if (!d) return fail(r, dpmi_error::invalid_selector);
    r.cx = static_cast<uint16_t>(d->base >> 16);
    r.dx = static_cast<uint16_t>(d->base);
    return true;
}

bool DpmiHost::set_base(Registers& r) {
    if (!client_descriptor(r.bx)) return fail(r, dpmi_error::invalid_selector);
    machine_.descriptors().set_base(r.bx, (uint32_t{r.cx} << 16) | r.dx);
    return true;
}

bool DpmiHost::set_limit(Registers& r) {
    if (!client_descriptor(r.bx)) return fail(r, dpmi_error::invalid_selector);
    machine_.descriptors().set_limit(r.bx, (uint32_t{r.cx} << 16) | r.dx);
    return true;
}

bool DpmiHost::allocate_dos_memory(Registers& r) {
    Arena& dos = machine_.dos_memory();
    // Widened first, since the byte count of a large request does not fit in 16 bits.
    uint32_t bytes = uint32_t{r.bx} * Arena::paragraph;
    auto linear = dos.allocate(bytes);
    if (!linear) {
        fail(r, dpmi_error::dos_insufficient_memory);
        // Set after fail(), which leaves BX alone; capped because BX cannot hold more than FFFFh
        // paragraphs.
        r.bx = static_cast<uint16_t>(std::min<uint32_t>(dos.largest_free() / Arena::paragraph, 0xFFFF));
        return false;
    }
    // A limit is the last valid offset, so 256 bytes give FFh. Without the zero case, 0 - 1 would
    // wrap to a 4 GB limit.
    uint32_t limit = bytes == 0 ? 0 : bytes - 1;
    auto selector = machine_.descriptors().allocate(DescriptorOwner::client, *linear, limit);
    if (!selector) {
        // Without a selector the client could never free the block, so it goes back to the arena.
        dos.free(*linear);
        return fail(r, dpmi_error::descriptor_unavailable);
    }
    dos_blocks_[*selector] = *linear;
    r.ax = static_cast<uint16_t>(*linear >> 4);
    r.dx = *selector;
    return true;
}

// The map entry is erased last because both releases read their arguments from it.
bool DpmiHost::free_dos_memory(Registers& r) {
    auto it = dos_blocks_.find(r.dx);
    if (it == dos_blocks_.end()) return fail(r, dpmi_error::dos_invalid_block);
    machine_.dos_memory().free(it->second);
    machine_.descriptors().free(it->first);
    dos_blocks_.erase(it);
    return true;
}

bool DpmiHost::simulate_real_mode_interrupt(Registers& r) {
    uint8_t number = r.bl();
    uint32_t copy_bytes = uint32_t{r.cx} * 2;
    auto call = machine_.bytes(FarPtr{r.di, r.es}, rm_call::size);

    Registers real;
    real.ax = get16(call, rm_call::eax);
    real.bx = get16(call, rm_call::ebx);
    real.cx = get16(call, rm_call::ecx);
    real.dx = get16(call, rm_call::edx);
    real.si = get16(call, rm_call::esi);
    real.di = get16(call, rm_call::edi);
    real.bp = get16(call, rm_call::ebp);
    real.ds = get16(call, rm_call::ds);
    real.es = get16(call, rm_call::es);
    real.flags = get16(call, rm_call::flags) | flag::always_one;
    real.ss = get16(call, rm_call::ss);
    real.sp = get16(call, rm_call::sp);
    // Both halves must be zero; SS = 0 with a nonzero SP counts as a stack of the client's own.
    if (real.ss == 0 && real.sp == 0) {
        real.ss = map::host_stack_segment;
        real.sp = map::host_stack_top;
    }
    // Computed in 32 bits, as CX = FFFFh asks for 131070 bytes. For CX = 4 the stack needs SP of
    // at least 8 + 64 = 72. Passing this test also means the subtraction below cannot wrap.
    if (copy_bytes + real_stack_reserve_bytes > real.sp) return fail(r, dpmi_error::invalid_value);
    real.sp = static_cast<uint16_t>(real.sp - copy_bytes);
    if (copy_bytes) {
        auto from = machine_.bytes(FarPtr{r.sp, r.ss}, copy_bytes);
        auto to = machine_.real_bytes(FarPtr{real.sp, real.ss}, copy_bytes);
        std::memcpy(to.data(), from.data(), copy_bytes);
    }
    // The structure's own CS:IP is not read; the handler is entered with the host's return address
    // instead.
    real.cs = map::bios_segment;
    real.ip = map::host_return_offset;

    InterruptRecord record;
    record.number = number;
    record.road = InterruptRecord::Road::simulated;
    record.before = real;
    machine_.record(record);
    Registers out = machine_.interrupt_in_real_mode(number, real);

    // The handler may have moved memory under the structure's selector: take
    // the span again.
    call = machine_.bytes(FarPtr{r.di, r.es}, rm_call::size);
    // SS:SP, CS:IP, FS and GS of the structure are not written back.
    put16(call, rm_call::eax, out.ax);
    put16(call, rm_call::ebx, out.bx);
    put16(call, rm_call::ecx, out.cx);
    put16(call, rm_call::edx, out.dx);
    put16(call, rm_call::esi, out.si);
    put16(call, rm_call::edi, out.di);
    put16(call, rm_call::ebp, out.bp);
    put16(call, rm_call::ds, out.ds);
    put16(call, rm_call::es, out.es);
    put16(call, rm_call::flags, out.flags);
    return true;
}

} // namespace pc
