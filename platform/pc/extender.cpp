/*
 * Carries out a protected-mode program's INT instruction. DPMI calls, and the CPU mode query where
 * the profile answers it, are served directly; other interrupts run a real-mode handler on
 * registers derived from the caller's. Calls that pass a buffer have its contents moved through
 * one fixed area that real mode can address. The caller's live registers are rewritten after the
 * handler returns, so a fault raised while checking the buffer leaves them unchanged.
 */
#include "platform/pc/extender.hpp"

#include <algorithm>
#include <cstring>

#include "platform/pc/machine.hpp"

namespace pc {

namespace {
constexpr uint8_t int_video = 0x10;
constexpr uint8_t int_dos = 0x21;
constexpr uint8_t int_multiplex = 0x2F;
constexpr uint8_t int_dpmi = 0x31;
constexpr uint8_t function_read = 0x3F;
constexpr uint8_t function_write = 0x40;
constexpr uint16_t video_load_user_font = 0x1100;

constexpr uint32_t transfer_linear = uint32_t{map::transfer_segment} << 4;
// One full real-mode segment. A DOS transfer fits by itself, as CX is at most FFFFh; a font length
// is a product and has to be checked.
constexpr uint32_t transfer_bytes = 0x10000;

enum class Buffer : uint8_t { none, dos_read, dos_write, font };

// DOS calls are matched on AH alone, the font call on the whole of AX because its subfunction is
// in AL.
Buffer buffer_of(uint8_t number, const Registers& r) {
    if (number == int_dos && r.ah() == function_read) return Buffer::dos_read;
    if (number == int_dos && r.ah() == function_write) return Buffer::dos_write;
    if (number == int_video && r.ax == video_load_user_font) return Buffer::font;
    return Buffer::none;
}
} // namespace

void Extender::interrupt(uint8_t number) {
    if (number == int_dpmi) {
        machine_.dpmi().serve();
        return;
    }
    Registers& r = machine_.regs();
    if (number == int_multiplex && r.ax == Multiplex::get_cpu_mode && machine_.profile().answers_cpu_mode) {
        machine_.tick();
        machine_.multiplex().answer_cpu_mode(r);
        return;
    }
    reflect(number);
}

void Extender::reflect(uint8_t number) {
    // A copy, because the merge at the end still needs the caller's DX, BP and IOPL.
    const Registers caller = machine_.regs();
    Registers real = caller;
    real.ds = 0;
    real.es = 0;
    real.ss = map::host_stack_segment;
    real.sp = map::host_stack_top;
    real.cs = map::bios_segment;
    real.ip = map::host_return_offset;

    Buffer buffer = buffer_of(number, caller);
    std::span<uint8_t> client; // the caller's buffer, checked against its selector
    switch (buffer) {
    case Buffer::none: break;
    case Buffer::dos_read:
    case Buffer::dos_write:
        client = machine_.bytes(FarPtr{caller.dx, caller.ds}, caller.cx);
        real.ds = map::transfer_segment;
        real.dx = 0;
        break;
    case Buffer::font: {
        // 256 characters of 16 bytes make 4096; the product is formed in 32 bits so that the limit
        // test sees its true value.
        uint32_t length = uint32_t{caller.cx} * caller.bh();
        if (length > transfer_bytes) throw Fault("font of " + std::to_string(length) + " bytes exceeds the transfer buffer");
        client = machine_.bytes(FarPtr{caller.bp, caller.es}, length);
        real.es = map::transfer_segment;
        real.bp = 0;
        break;
    }
    }
    // Empty when the call has no buffer, which turns the copies below into no-ops.
    auto transfer = machine_.memory().span(transfer_linear, static_cast<uint32_t>(client.size()));
    if ((buffer == Buffer::dos_write || buffer == Buffer::font) && !client.empty())
        std::memcpy(transfer.data(), client.data(), client.size());

    Registers out = machine_.interrupt_in_real_mode(number, real);

    if (buffer == Buffer::dos_read && !out.carry()) {
        // DOS never reads more than it was asked for; the copy stays inside
        // the caller's buffer whatever AX says.
        std::size_t n = std::min<std::size_t>(out.ax, client.size());
        // Taken again because the handler may have moved memory under the selector.
        client = machine_.bytes(FarPtr{caller.dx, caller.ds}, caller.cx);
        if (n) std::memcpy(client.data(), transfer.data(), n);
    }

    Registers& r = machine_.regs();
    r.ax = out.ax;
    r.bx = out.bx;
    r.cx = out.cx;
    // The handler saw DX = 0 as the transfer offset, so its DX is not passed on.
    r.dx = buffer == Buffer::dos_read || buffer == Buffer::dos_write ? caller.dx : out.dx;
    r.si = out.si;
    r.di = out.di;
    r.bp = buffer == Buffer::font ? caller.bp : out.bp;
    // Status such as carry comes from the handler, the IOPL bits from the caller.
    r.flags = static_cast<uint16_t>((out.flags & ~flag::iopl_mask) | (caller.flags & flag::iopl_mask));
}

} // namespace pc
