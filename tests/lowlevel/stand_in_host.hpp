/*
 * Gives the run-mode and DPMI routines a host that works on the machine's own descriptors and DOS
 * memory. In protected mode each interrupt enters serve, which answers the multiplex probe itself,
 * passes int 31h to dpmi and reflects other numbers to the real-mode vectors. dpmi's result
 * becomes the carry flag, and its function 0300h runs a real-mode handler through simulate. The
 * protected-mode handler captures the host's address, so the host must stay in place while the
 * machine can still raise interrupts.
 */
#pragma once
// A small DPMI host, multiplex answer and DOS get-vector for the tests of the
// run-mode and DPMI routines, installed on the core machine.
#include <cstdint>
#include <set>

#include "platform/pc/machine.hpp"

namespace test {

class StandInHost {
public:
    explicit StandInHost(pc::Machine& m) : m_(m) {
        if (m.profile().protected_mode())
            m.set_protected_interrupt([this](pc::Machine&, uint8_t n) { serve(n); });
        // Hooked in both modes, since a protected-mode int 21h arrives here by reflection from
        // serve.
        m.hook_vector(0x21, pc::map::dos_kernel_segment, [](pc::Machine& mm) {
            auto& r = mm.regs();
            if (r.ah() == 0x35) {
                pc::FarPtr v = mm.vector(r.al());
                r.bx = v.offset;
                r.es = v.segment;
            }
            return pc::Return::iret;
        });
    }

    // DPMI functions (AX) that fail with the carry flag set.
    std::set<uint16_t> refuse;

private:
    void serve(uint8_t n) {
        auto& r = m_.regs();
        if (n == 0x2F) {
            // Without an answer AX stays 1686h, which is nonzero and so reads as a refusal.
            if (r.ax == 0x1686 && m_.profile().answers_cpu_mode) r.ax = 0;
            return;
        }
        if (n != 0x31) {
            m_.set_protected_now(false);
            m_.real_mode_interrupt(n);
            m_.set_protected_now(true);
            return;
        }
        // The refusal is tested first, so a refused function changes no descriptor or memory.
        bool ok = !refuse.count(r.ax) && dpmi();
        r.set_carry(!ok);
    }

    bool dpmi() {
        auto& r = m_.regs();
        auto& d = m_.descriptors();
        switch (r.ax) {
        case 0x0000: {
            auto s = d.allocate(pc::DescriptorOwner::client, 0, 0);
            if (!s) return false;
            r.ax = *s;
            return true;
        }
        case 0x0001: return d.free(r.bx);
        case 0x0006: {
            auto desc = d.lookup(r.bx);
            if (!desc) return false;
            r.cx = static_cast<uint16_t>(desc->base >> 16);
            r.dx = static_cast<uint16_t>(desc->base);
            return true;
        }
        case 0x0007: return d.set_base(r.bx, (uint32_t{r.cx} << 16) | r.dx);
        case 0x0008: return d.set_limit(r.bx, (uint32_t{r.cx} << 16) | r.dx);
        case 0x0100: {
            // BX counts 16-byte paragraphs: 2 asks for 32 bytes and gives a selector limit of 31.
            auto block = m_.dos_memory().allocate(uint32_t{r.bx} * 16);
            if (!block) return false;
            auto s = d.allocate(pc::DescriptorOwner::client, *block, uint32_t{r.bx} * 16 - 1);
            if (!s) return false;
            r.ax = static_cast<uint16_t>(*block >> 4);
            r.dx = *s;
            return true;
        }
        case 0x0101: {
            auto desc = d.lookup(r.dx);
            if (!desc) return false;
            // The block is found through its selector's base, so the descriptor must be looked up
            // before it is freed.
            m_.dos_memory().free(desc->base);
            return d.free(r.dx);
        }
        case 0x0300: simulate(); return true;
        default: return false;
        }
    }

    void simulate() {
        auto& r = m_.regs();
        pc::Registers saved = r;
        // ES:DI points to the caller's register block, of which only the low word of each general
        // register is used.
        auto s = m_.bytes(pc::FarPtr{r.di, r.es}, 50);
        auto word = [&](unsigned at) { return static_cast<uint16_t>(s[at] | (s[at + 1] << 8)); };
        auto put = [&](unsigned at, uint16_t v) {
            s[at] = static_cast<uint8_t>(v);
            s[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        pc::Registers real = saved;
        real.di = word(0x00), real.si = word(0x04), real.bp = word(0x08), real.bx = word(0x10);
        real.dx = word(0x14), real.cx = word(0x18), real.ax = word(0x1C), real.flags = word(0x20);
        real.es = word(0x22), real.ds = word(0x24);
        // The handler runs on the host's own stack, whatever SS:SP the block holds.
        real.ss = pc::map::host_stack_segment;
        real.sp = 0xFFFE;
        uint8_t number = saved.bl();
        pc::InterruptRecord rec;
        rec.number = number;
        rec.road = pc::InterruptRecord::Road::simulated;
        rec.before = real;
        m_.record(rec);
        m_.set_protected_now(false);
        r = real;
        m_.real_mode_interrupt(number);
        pc::Registers back = r;
        m_.set_protected_now(true);
        put(0x00, back.di), put(0x04, back.si), put(0x08, back.bp), put(0x10, back.bx);
        put(0x14, back.dx), put(0x18, back.cx), put(0x1C, back.ax), put(0x20, back.flags);
        put(0x22, back.es), put(0x24, back.ds);
        // The caller sees the handler's results only in the block; its own registers come back as
        // they were.
        r = saved;
    }

    pc::Machine& m_;
};

} // namespace test
