// The DPMI wrappers: the registers they hand to the host, what they make of
// its answers, and that a refusal leaves nothing held.
#include "lowlevel/dpmi.hpp"

#include <gtest/gtest.h>

#include <cstring>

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

struct Dpmi : ::testing::Test {
    Harness h{"extender"};

    // Empty when the selector has no descriptor, which is how the tests see that a free really
    // took place.
    std::optional<pc::Descriptor> descriptor(uint16_t selector) { return h.machine->descriptors().lookup(selector); }
};

// What a test native saw.
std::vector<uint32_t> seen;
// Reads parameter n, counted from 1, of the native that is running, so it is of use only inside a
// function passed to h.call. The cast keeps the low 16 bits, so 0xFFFF arrives as 0xFFFF even if
// it was read as a negative number.
uint16_t arg(int n) { return static_cast<uint16_t>(xbase::_parni(n)); }

// The base is segment * 16 + offset and is not cut at 1 MB: FFFF:0010 gives FFFF0h + 10h =
// 100000h, and FFFF:FFFF gives 10FFEFh.
TEST_F(Dpmi, MakeSelectorSetsBaseAndLimitAndTheCallerFreesIt) {
    struct Case {
        uint16_t segment, offset, limit;
        uint32_t base;
    } cases[] = {
        {0xF000, 0xFFFF, 0x0000, 0xFFFFF},   // the last byte below 1 MB
        {0xFFFF, 0x0010, 0x00FF, 0x100000},  // 1 MB itself is accepted
        {0xFFFF, 0xFFFF, 0xFFFF, 0x10FFEF},  // the largest base
        {0x1234, 0x0005, 0x1000, 0x12345},
    };
    for (const auto& c : cases) {
        h.machine->interrupt_log().clear();
        // The plus turns the lambda into a plain function pointer, which rules out captures.
        // Parameters therefore come in through arg() and results leave through seen.
        h.call(+[] { seen = {ll_make_selector(arg(1), arg(2), arg(3))}; },
               {num(c.segment), num(c.offset), num(c.limit)});
        auto selector = static_cast<uint16_t>(seen[0]);
        ASSERT_NE(selector, 0);
        auto d = descriptor(selector);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->base, c.base) << hex4(c.segment) << ":" << hex4(c.offset);
        EXPECT_EQ(d->limit, c.limit);

        ASSERT_EQ(dpmi_calls(*h.machine, 0x0000).size(), 1u);
        EXPECT_EQ(dpmi_calls(*h.machine, 0x0000)[0].cx, 1);
        auto set_base = dpmi_calls(*h.machine, 0x0007).at(0);
        EXPECT_EQ(set_base.bx, selector);
        // The host takes the base in CX:DX, high word first: 12345h goes out as CX = 0001h and DX
        // = 2345h.
        EXPECT_EQ((uint32_t{set_base.cx} << 16) | set_base.dx, c.base);
        auto set_limit = dpmi_calls(*h.machine, 0x0008).at(0);
        EXPECT_EQ(set_limit.bx, selector);
        // The limit is passed in CX:DX as well; as it is a 16-bit value here, its high word must
        // be 0.
        EXPECT_EQ(set_limit.cx, 0);
        EXPECT_EQ(set_limit.dx, c.limit);

        // Freed in a second call on purpose: the selector has to outlive the native that made it.
        h.call(+[] { seen = {ll_free_selector(arg(1))}; }, {num(selector)});
        EXPECT_EQ(seen[0], 1u);
        EXPECT_FALSE(descriptor(selector));
        EXPECT_LEDGER_CLEAN(h);
    }
}

// A limit is the last offset that may be used, not a size, so 0 still allows the byte at offset 0.
// Segment 3000h starts at linear address 30000h.
TEST_F(Dpmi, LimitZeroCoversOneByte) {
    h.call(+[] {
        uint16_t selector = ll_make_selector(0x3000, 0, 0);
        seen = {selector};
        xbase::far_bytes(FarPtr{0, selector}, 1)[0] = 0x5A;
        ll_free_selector(selector);
    });
    EXPECT_EQ(h.machine->memory().read8(0x30000), 0x5A);
    EXPECT_LEDGER_CLEAN(h);

    // A harness of its own, because the fault ends this native with its selector still allocated,
    // and h has to stay balanced.
    Harness past("extender");
    EXPECT_THROW(past.call(+[] { xbase::far_bytes(FarPtr{0, ll_make_selector(0x3000, 0, 0)}, 2); }), pc::Fault);
}

TEST_F(Dpmi, EachMakeSelectorRefusalLeavesNothingHeld) {
    // Allocating, setting the base and setting the limit are refused in turn. If the first fails
    // there is nothing to free; after either of the others exactly one free must follow.
    for (uint16_t refused : std::initializer_list<uint16_t>{0x0000, 0x0007, 0x0008}) {
        h.machine->dpmi().refuse(refused);
        h.machine->interrupt_log().clear();
        h.call(+[] { seen = {ll_make_selector(0x2000, 0, 0xFFFF)}; });
        EXPECT_EQ(seen[0], 0u) << hex4(refused);
        // A descriptor that was allocated is given back.
        EXPECT_EQ(dpmi_calls(*h.machine, 0x0001).size(), refused == 0x0000 ? 0u : 1u) << hex4(refused);
        EXPECT_LEDGER_CLEAN(h);
        // The harness is shared by all rounds, so the refusal is lifted before the next function
        // is tried.
        h.machine->dpmi().accept(refused);
    }
}

TEST_F(Dpmi, FreeSelectorClearsEsOnlyWhenItHoldsThatSelector) {
    h.call(+[] {
        uint16_t selector = ll_make_selector(0x3000, 0, 15);
        cpu().es = selector;
        uint16_t freed = ll_free_selector(selector);
        seen = {freed, cpu().es};
        selector = ll_make_selector(0x3000, 0, 15);
        // A value other than the selector being freed: clearing ES regardless would destroy a
        // segment the caller still uses.
        cpu().es = 0x0040;
        freed = ll_free_selector(selector);
        seen.push_back(freed);
        seen.push_back(cpu().es);
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 0, 1, 0x0040}));
    // ES was already 0 when the host was asked.
    auto frees = dpmi_calls(*h.machine, 0x0001);
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].es, 0);
    EXPECT_EQ(frees[1].es, 0x0040);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(Dpmi, RefusedFreesGiveZeroAndTheCallerStillHolds) {
    h.call(+[] {
        uint16_t selector = ll_make_selector(0x3000, 0, 15);
        uint16_t block = ll_dos_alloc(32);
        // The lambda cannot capture h, so it reaches the host through the running program.
        pc::DpmiHost& host = runtime::Program::current().machine().dpmi();
        host.refuse(0x0001);
        host.refuse(0x0101);
        seen = {ll_free_selector(selector), ll_dos_free(block)};
        host.accept(0x0001);
        host.accept(0x0101);
        // The same two handles are freed again once the host accepts. That this gives 1 shows that
        // the refused attempts left both allocated.
        seen.push_back(ll_free_selector(selector));
        seen.push_back(ll_dos_free(block));
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 1, 1}));
    EXPECT_LEDGER_CLEAN(h);
}

// The size is rounded up to paragraphs of 16 bytes: 17 needs 2, and 65520 + 15 = 65535 still fits
// a word and gives 4095. A size of 0 is passed on as a request for 0 paragraphs.
TEST_F(Dpmi, DosAllocAsksForTheParagraphsThatHoldTheSize) {
    struct Case {
        uint16_t size;
        uint16_t paragraphs;
    } cases[] = {{0, 0},        {1, 1},        {16, 1},
                 {17, 2},       {65520, 4095},
                 // Beyond 65,520 the 16-bit sum would wrap to 0 paragraphs.
                 {65521, 4096}, {65535, 4096}};
    for (const auto& c : cases) {
        h.machine->interrupt_log().clear();
        h.call(+[] {
            uint16_t block = ll_dos_alloc(arg(1));
            seen = {block};
            if (block) ll_dos_free(block);
        }, {num(c.size)});
        auto asked = dpmi_calls(*h.machine, 0x0100);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].bx, c.paragraphs) << c.size;
        // For size 0 only the request is checked; whether the host grants it is left open.
        if (c.size > 0) {
            EXPECT_NE(seen[0], 0u) << c.size;
        }
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST_F(Dpmi, DosAllocRefusedGivesZeroAndHoldsNothing) {
    h.machine->dpmi().refuse(0x0100);
    h.call(+[] { seen = {ll_dos_alloc(100)}; });
    EXPECT_EQ(seen[0], 0u);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(Dpmi, RealAddressIsNormalisedAndStopsAtOneMegabyte) {
    h.call(+[] {
        uint16_t top = ll_make_selector(0xFFFF, 0, 0xFFFF); // base FFFF0h
        uint16_t mid = ll_make_selector(0x1234, 0, 0xFFFF); // base 12340h
        // packed() has the segment in the high word and the offset in the low one. 12340h + 25h =
        // 12365h becomes 1236:0005, with the offset kept below 16. FFFF0h + 0Fh is the last
        // address below 1 MB; one more gives null.
        seen = {ll_real_address(top, 0x0F).packed(), ll_real_address(top, 0x10).packed(),
                ll_real_address(mid, 0x25).packed(), ll_real_address(mid, 0).packed()};
        // A base near 4 GB must not wrap around to a low address.
        runtime::Program::current().machine().descriptors().set_base(mid, 0xFFFFFFF0);
        seen.push_back(ll_real_address(mid, 0x20).packed());
        ll_free_selector(top);
        ll_free_selector(mid);
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFF000F, 0, 0x12360005, 0x12340000, 0}));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(Dpmi, RealAddressOfADosBlockIsItsSegment) {
    h.call(+[] {
        uint16_t block = ll_dos_alloc(100);
        seen = {block, ll_real_address(block, 0).packed(), ll_real_address(block, 0x33).packed()};
        ll_dos_free(block);
    });
    auto d = descriptor(static_cast<uint16_t>(seen[0]));
    EXPECT_FALSE(d); // freed
    uint32_t segment = seen[1] >> 16;
    EXPECT_EQ(seen[1] & 0xFFFF, 0u);
    EXPECT_GE(segment << 4, pc::map::low_memory_begin);
    // Offset 33h is three whole paragraphs and 3 bytes, so the segment grows by 3 and the offset
    // left over is 3.
    EXPECT_EQ(seen[2], ((segment + 3) << 16) | 3);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(Dpmi, RealAddressRefusedGivesNull) {
    h.machine->dpmi().refuse(0x0006);
    h.call(+[] {
        uint16_t selector = ll_make_selector(0x3000, 0, 15);
        // Without the base from function 0006h no address can be worked out. The selector itself
        // is unaffected and still has to be freed.
        seen = {ll_real_address(selector, 0).packed()};
        ll_free_selector(selector);
    });
    EXPECT_EQ(seen[0], 0u);
    EXPECT_LEDGER_CLEAN(h);
}

// ll_dpmi_int against a real-mode handler at int 60h that records what it
// was handed and answers with registers of its own.
struct DpmiInt : Dpmi {
    // Static, because the hook captures nothing and has to store what it sees where the tests can
    // read it. The constructor resets the structure and the call count for each test.
    static inline std::array<uint8_t, 50> structure{};
    static inline pc::Registers handler_saw{};
    static inline int handler_calls = 0;

    DpmiInt() {
        // A filler that differs from the expected zeros, so a structure that was never recorded
        // cannot pass for a correct one.
        structure.fill(0xEE);
        handler_calls = 0;
        h.machine->hook_vector(0x60, 0xC000, [](pc::Machine& m) {
            ++handler_calls;
            handler_saw = m.regs();
            // The structure as the host was handed it: at ES:DI of the 0300h call.
            for (auto it = m.interrupt_log().rbegin(); it != m.interrupt_log().rend(); ++it) {
                if (it->number != 0x31 || it->before.ax != 0x0300) continue;
                uint32_t base = m.descriptors().lookup(it->before.es)->base;
                auto bytes = m.memory().span(base + it->before.di, 50);
                std::copy(bytes.begin(), bytes.end(), structure.begin());
                break;
            }
            auto& r = m.regs();
            // The answers differ from each other and from the input set, so a register that is
            // swapped or not copied back shows up.
            r.ax = 0xA0A1, r.bx = 0xB0B1, r.cx = 0xC0C1, r.dx = 0xD0D1, r.si = 0x5051;
            r.di = 0xD1D2, r.bp = 0xB1B2, r.ds = 0x1D5D, r.es = 0x1E5E;
            r.flags = pc::flag::always_one | pc::flag::carry | pc::flag::zero;
            return pc::Return::iret_keep_status;
        });
    }
};

// The order is AX, BX, CX, DX, SI, DI, BP, DS, ES, FLAGS.
const RegisterSet input_set{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0x0ED7};

// Stores a word low byte first. The structure's general registers are doublewords, and their high
// halves keep the zeros they had.
void put(std::array<uint8_t, 50>& s, unsigned at, uint16_t v) {
    s[at] = static_cast<uint8_t>(v);
    s[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST_F(DpmiInt, StructureHoldsTheSetAndZerosWhateverTheFrameHeld) {
    h.call(+[] {
        xbase::Local<RegisterSet::bytes> in, out;
        input_set.store(in.ptr());
        // The frame that ll_dpmi_int takes lies below here: fill it with noise.
        auto below = xbase::far_bytes(FarPtr{static_cast<uint16_t>(cpu().sp - 0x100), cpu().ss}, 0x100);
        std::fill(below.begin(), below.end(), uint8_t{0xA5});
        seen = {ll_dpmi_int(0x60, in.ptr(), out.ptr())};
    });
    ASSERT_EQ(handler_calls, 1);
    EXPECT_EQ(seen[0], 1u);
    // FS, GS, IP, CS, SP, SS, the reserved doubleword and the high halves: 0.
    std::array<uint8_t, pc::rm_call::size> want{};
    put(want, pc::rm_call::edi, 0x6666);
    put(want, pc::rm_call::esi, 0x5555);
    put(want, pc::rm_call::ebp, 0x7777);
    put(want, pc::rm_call::ebx, 0x2222);
    put(want, pc::rm_call::edx, 0x4444);
    put(want, pc::rm_call::ecx, 0x3333);
    put(want, pc::rm_call::eax, 0x1111);
    put(want, pc::rm_call::flags, 0x0ED7);
    put(want, pc::rm_call::es, 0x9999);
    put(want, pc::rm_call::ds, 0x8888);
    EXPECT_EQ(structure, want);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(DpmiInt, OneSetInAndOutGetsTheHandlersRegisters) {
    // Static so that the lambda, which cannot capture, is able to fill it in.
    static RegisterSet result;
    h.call(+[] {
        xbase::Local<RegisterSet::bytes> set;
        input_set.store(set.ptr());
        seen = {ll_dpmi_int(0x60, set.ptr(), set.ptr())};
        result = RegisterSet::load(set.ptr());
    });
    EXPECT_EQ(seen[0], 1u);
    const pc::Registers& r = handler_saw;
    // FLAGS is given as 0 on both sides to leave it out of this comparison; it is checked
    // separately below.
    EXPECT_EQ((RegisterSet{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, 0}),
              (RegisterSet{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0}));
    // The handler's carry says nothing about the result; it comes back in
    // FLAGS, beside the other flags of the input word that its IRET restored.
    uint16_t flags = (input_set.flags & ~pc::flag::status_mask) | pc::flag::carry | pc::flag::zero;
    EXPECT_EQ(result, (RegisterSet{0xA0A1, 0xB0B1, 0xC0C1, 0xD0D1, 0x5051, 0xD1D2, 0xB1B2, 0x1D5D, 0x1E5E, flags}));
    EXPECT_LEDGER_CLEAN(h);
}

// The number 0160h must reach the host as 0060h. DI comes back as the caller had it, while the
// direction flag, set before the call, must be clear afterwards.
TEST_F(DpmiInt, HighByteOfTheNumberIsIgnoredAndTheCallerKeepsDiAndDfClear) {
    h.call(+[] {
        xbase::Local<RegisterSet::bytes> set;
        input_set.store(set.ptr());
        uint16_t callers_di = cpu().di;
        cpu().di = 0x1234;
        cpu().set_flag(pc::flag::direction, true);
        seen = {ll_dpmi_int(0x0160, set.ptr(), set.ptr()), cpu().di,
                (cpu().flags & pc::flag::direction) != 0};
        // The test overwrote DI itself, so it puts the old value back before the native returns to
        // its own caller.
        cpu().di = callers_di;
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 0x1234, 0}));
    EXPECT_EQ(handler_calls, 1);
    auto calls = dpmi_calls(*h.machine, 0x0300);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bx, 0x0060);
    // CX counts the words to copy from the caller's stack to the real-mode stack; none are wanted.
    // ES equal to the stack segment shows that the structure is built on the program's stack.
    EXPECT_EQ(calls[0].cx, 0);
    EXPECT_EQ(calls[0].es, h.machine->program_stack_segment());
    EXPECT_LEDGER_CLEAN(h);
}

TEST_F(DpmiInt, RefusedSimulationGivesZeroAndStillWritesTheOutputSet) {
    h.machine->dpmi().refuse(0x0300);
    static RegisterSet result;
    h.call(+[] {
        xbase::Local<RegisterSet::bytes> in, out;
        input_set.store(in.ptr());
        // Filled with noise first, so that the match with input_set below proves that the output
        // was written. With the handler never run, the values that come back are those that were
        // passed in.
        xbase::far_fill(out.ptr(), 0xEE, RegisterSet::bytes);
        seen = {ll_dpmi_int(0x60, in.ptr(), out.ptr())};
        result = RegisterSet::load(out.ptr());
    });
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(handler_calls, 0);
    EXPECT_EQ(result, input_set);
    EXPECT_LEDGER_CLEAN(h);
}

} // namespace
