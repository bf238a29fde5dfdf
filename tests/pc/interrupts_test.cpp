// Calling an interrupt handler through its vector the way a real-mode routine
// does (flags pushed, interrupts off, far call), the two ways a handler can
// return, and the clock that every call advances.
#include <gtest/gtest.h>

#include "tests/pc/pc_support.hpp"
#include "tests/support/harness.hpp"
#include "xbase/host.hpp"

namespace {

using namespace xbase;

struct Seen {
    uint16_t ax = 0, ds = 0, flags = 0;
    uint16_t sp_after = 0, sp_before = 0, flags_after = 0;
};
Seen seen;

// PUSHF, CLI, CALL FAR [vector of 60h]; SS:SP put back afterwards as the
// routine does, whatever the handler left on the stack.
void call_through_vector() {
    cpu().ax = 0x3560;
    interrupt(0x21);
    FarPtr handler{cpu().bx, cpu().es};
    seen.sp_before = cpu().sp;
    uint16_t saved_ss = cpu().ss, saved_sp = cpu().sp;
    cpu().ax = 0x4321;
    pushf();
    cli();
    far_call(handler);
    seen.sp_after = cpu().sp;
    seen.flags_after = cpu().flags;
    cpu().ss = saved_ss;
    cpu().sp = saved_sp;
}

class VectorCall : public ::testing::TestWithParam<pc::Return> {};

TEST_P(VectorCall, HandlerFindsAnInterruptFrameAndReturnsEitherWay) {
    test::Harness h("dos");
    pc::Return how = GetParam();
    h.machine->hook_vector(0x60, 0x0C00, [how](pc::Machine& m) {
        seen.ax = m.regs().ax;
        seen.flags = m.regs().flags;
        m.regs().ax = 0x1234;
        m.regs().set_carry(true);
        return how;
    });
    seen = {};
    h.call(call_through_vector);
    EXPECT_EQ(seen.ax, 0x4321);
    EXPECT_FALSE(seen.flags & pc::flag::interrupt);
    // IRET pops the flags word the routine pushed; RETF leaves it.
    EXPECT_EQ(seen.sp_after, how == pc::Return::retf ? seen.sp_before - 2 : seen.sp_before);
    if (how == pc::Return::iret_keep_status) {
        EXPECT_TRUE(seen.flags_after & pc::flag::carry);
    }
    EXPECT_LEDGER_CLEAN(h);
}

INSTANTIATE_TEST_SUITE_P(Returns, VectorCall,
                         ::testing::Values(pc::Return::iret, pc::Return::iret_keep_status, pc::Return::retf));

TEST(VectorCall, AnAddressWithoutHandlerReturnsAtOnce) {
    pc::Machine m(pctest::config("dos"));
    m.regs().ax = 0x7777;
    pc::Registers before = m.regs();
    m.far_call(pc::FarPtr{0, 0});
    m.software_interrupt(0x99);
    EXPECT_EQ(m.regs().ax, before.ax);
    EXPECT_EQ(m.regs().sp, before.sp);
    EXPECT_EQ(m.regs().flags, before.flags);
    EXPECT_EQ(m.interrupt_log().size(), 2u);
}

TEST(VectorCall, EveryCallAndPortAccessAdvancesTheClockByOneTick) {
    pc::Machine m(pctest::config("dos"));
    m.software_interrupt(0x10);
    m.far_call(pc::FarPtr{0x100, 0x0C00});
    m.port_in(0x3FD);
    EXPECT_EQ(m.now().count, 3u);
}

} // namespace
