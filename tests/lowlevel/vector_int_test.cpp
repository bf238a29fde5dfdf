// The real-mode interrupt call through the vector: the frame the handler
// finds, what comes back, and the calls that are refused.
#include "lowlevel/vector_int.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lowlevel/register_set.hpp"
#include "tests/lowlevel/log_support.hpp"
#include "tests/support/harness.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"
#include "xbase/storage.hpp"

namespace {

using namespace test;
using namespace lowlevel;
using xbase::cpu;
using xbase::FarPtr;

constexpr uint16_t handler_segment = 0xC000;

const RegisterSet input_set{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0x0CD5};
// What the handler at int 60h leaves in the registers.
const RegisterSet handler_result{0xA0A1, 0xB0B1, 0xC0C1, 0xD0D1, 0x5051, 0xD1D2, 0xB1B2, 0x1D5D, 0x1E5E, 0};

// What a handler and the test native saw.
struct Seen {
    int handler_calls = 0;
    pc::Registers handler_regs;
    std::array<uint16_t, 3> frame{}; // IP, CS, flags at the handler's SS:SP
    pc::Registers before;            // the native's registers just before the call
    pc::Registers after;
    RegisterSet set;
    VectorState state;
};
Seen seen;
pc::Return handler_return = pc::Return::iret;

struct VectorInt : ::testing::Test {
    Harness h{"dos"};
    FarPtr handler_at;

    VectorInt() {
        seen = Seen{};
        handler_return = pc::Return::iret;
        handler_at = h.machine->hook_vector(0x60, handler_segment, [](pc::Machine& m) {
            auto& r = m.regs();
            ++seen.handler_calls;
            seen.handler_regs = r;
            for (unsigned i = 0; i < 3; ++i) seen.frame[i] = m.memory().read16((uint32_t{r.ss} << 4) + r.sp + 2 * i);
            r.ax = handler_result.ax, r.bx = handler_result.bx, r.cx = handler_result.cx;
            r.dx = handler_result.dx, r.si = handler_result.si, r.di = handler_result.di;
            r.bp = handler_result.bp, r.ds = handler_result.ds, r.es = handler_result.es;
            r.set_carry(true);
            return handler_return;
        });
    }

    // Calls ll_vector_int(number, set) from a native, the set in its frame.
    void call_vector(uint16_t number, const RegisterSet& set = input_set) {
        static uint16_t the_number;
        static RegisterSet the_set;
        the_number = number;
        the_set = set;
        h.machine->interrupt_log().clear();
        h.call(+[] {
            xbase::Local<RegisterSet::bytes> frame_set;
            the_set.store(frame_set.ptr());
            seen.before = cpu();
            ll_vector_int(the_number, frame_set.ptr());
            seen.after = cpu();
            seen.set = RegisterSet::load(frame_set.ptr());
            seen.state = ll_vector_state.get();
        });
    }

    std::size_t far_calls() {
        std::size_t n = 0;
        for (const auto& r : h.machine->interrupt_log()) n += r.road == pc::InterruptRecord::Road::far_call;
        return n;
    }
};

RegisterSet nine_of(const pc::Registers& r) {
    return RegisterSet{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, 0};
}

TEST_F(VectorInt, HandlerFindsTheNineWordsInAnInterruptFrame) {
    call_vector(0x60);
    ASSERT_EQ(seen.handler_calls, 1);
    RegisterSet nine = input_set;
    nine.flags = 0;
    EXPECT_EQ(nine_of(seen.handler_regs), nine);
    // The FLAGS word is not read: the handler runs with the routine's own
    // flags, interrupts disabled; they lie in the frame as pushed.
    const uint16_t pushed = seen.frame[2];
    EXPECT_TRUE(pushed & pc::flag::interrupt);
    EXPECT_EQ(seen.handler_regs.flags, pushed & ~pc::flag::interrupt);
    EXPECT_FALSE(pushed & pc::flag::direction);
    EXPECT_EQ(seen.frame[0], seen.before.ip);
    EXPECT_EQ(seen.frame[1], seen.before.cs);
    // It runs on the caller's stack, just below the saved DS, SI, DI and BP.
    EXPECT_EQ(seen.handler_regs.ss, seen.before.ss);
    EXPECT_EQ(seen.handler_regs.sp + 6, seen.state.stack_pointer);
    EXPECT_EQ(seen.state.stack_pointer + 8, seen.before.sp);
    EXPECT_EQ(seen.state.stack_segment, seen.before.ss);
    EXPECT_EQ((FarPtr{seen.state.handler_offset, seen.state.handler_segment}), handler_at);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(VectorInt, AllTenWordsComeBackAndTheCallersRegistersAreKept) {
    handler_return = pc::Return::iret_keep_status;
    call_vector(0x60);
    RegisterSet want = handler_result;
    want.flags = seen.set.flags;
    EXPECT_EQ(seen.set, want);
    EXPECT_TRUE(seen.set.flags & pc::flag::carry);
    EXPECT_TRUE(seen.set.flags & pc::flag::interrupt); // restored by the IRET
    EXPECT_EQ(seen.set.flags, seen.after.flags);
    // DS, SI, DI and BP as found; the rest as the handler left them.
    EXPECT_EQ(seen.after.ds, seen.before.ds);
    EXPECT_EQ(seen.after.si, seen.before.si);
    EXPECT_EQ(seen.after.di, seen.before.di);
    EXPECT_EQ(seen.after.bp, seen.before.bp);
    EXPECT_EQ(seen.after.es, handler_result.es);
    EXPECT_EQ(seen.after.ax, handler_result.ax);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(VectorInt, HandlerThatReturnsWithRetfLeavesTheFlagsBehindHarmlessly) {
    handler_return = pc::Return::retf;
    call_vector(0x60);
    ASSERT_EQ(seen.handler_calls, 1);
    EXPECT_EQ(seen.after.ss, seen.before.ss);
    EXPECT_EQ(seen.after.sp, seen.before.sp);
    // The flags as the handler had them: interrupts still disabled.
    EXPECT_EQ(seen.set.flags, seen.handler_regs.flags | pc::flag::carry);
    EXPECT_FALSE(seen.set.flags & pc::flag::interrupt);
    RegisterSet nine = seen.set;
    nine.flags = 0;
    EXPECT_EQ(nine, handler_result);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(VectorInt, HighByteOfTheNumberIsIgnored) {
    call_vector(0x0160);
    EXPECT_EQ(seen.handler_calls, 1);
    EXPECT_EQ(interrupts(*h.machine), (std::vector<std::string>{"int 21 AX=3560"}));
    EXPECT_EQ(far_calls(), 1u);
}

TEST_F(VectorInt, VectorIntoTheVectorTableCallsNothingAndSetsCarry) {
    for (FarPtr vector : {FarPtr{0, 0}, FarPtr{0x0010, 0x0020}, FarPtr{0x03FF, 0x0000}}) {
        h.machine->set_vector(0x62, vector);
        call_vector(0x62);
        EXPECT_EQ(far_calls(), 0u);
        RegisterSet want = input_set;
        want.flags = seen.before.flags | pc::flag::carry;
        EXPECT_EQ(seen.set, want) << hex4(vector.segment) << ":" << hex4(vector.offset);
        EXPECT_LEDGER_CLEAN(h);
    }
    // The first address past the table is called.
    h.machine->set_vector(0x62, FarPtr{0x0000, 0x0040});
    call_vector(0x62);
    EXPECT_EQ(far_calls(), 1u);
}

TEST_F(VectorInt, SecondCallWhileOneIsInProgressIsRefused) {
    static int inner_calls;
    static RegisterSet inner_before, inner_after;
    inner_calls = 0;
    inner_before = RegisterSet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    h.machine->hook_vector(0x61, handler_segment, [](pc::Machine&) {
        ++inner_calls;
        return pc::Return::iret;
    });
    // A handler that calls the routine again, as an interrupt handler might.
    h.machine->hook_vector(0x63, handler_segment, [](pc::Machine& m) {
        ++seen.handler_calls;
        auto saved = m.regs();
        xbase::Local<RegisterSet::bytes> inner;
        inner_before.store(inner.ptr());
        ll_vector_int(0x61, inner.ptr());
        inner_after = RegisterSet::load(inner.ptr());
        m.regs() = saved;
        m.regs().ax = 0x0ABC;
        return pc::Return::iret;
    });
    call_vector(0x63);
    EXPECT_EQ(seen.handler_calls, 1);
    EXPECT_EQ(inner_calls, 0);
    EXPECT_EQ(inner_after.ax, 1);
    EXPECT_EQ(inner_after.es, 9);
    EXPECT_TRUE(inner_after.flags & pc::flag::carry);
    // The first call finished undisturbed.
    EXPECT_EQ(seen.set.ax, 0x0ABC);
    EXPECT_EQ(seen.set.bx, input_set.bx);
    EXPECT_EQ(seen.after.sp, seen.before.sp);

    // Once it is over, the next call goes through.
    call_vector(0x61);
    EXPECT_EQ(inner_calls, 1);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(VectorInt, HandlerThatThrowsDoesNotLeaveTheRoutineRefusing) {
    h.machine->hook_vector(0x64, handler_segment, [](pc::Machine&) -> pc::Return {
        throw std::runtime_error("handler gave up");
    });
    EXPECT_THROW(call_vector(0x64), std::runtime_error);
    call_vector(0x60);
    EXPECT_EQ(seen.handler_calls, 1);
    EXPECT_EQ(seen.set.ax, handler_result.ax);
}

} // namespace
