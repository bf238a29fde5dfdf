// The DPMI host: descriptors, DOS memory from free conventional memory, the
// simulated real-mode interrupt with its call structure, and the switch that
// makes each function refuse.
#include "platform/pc/dpmi.hpp"

#include <gtest/gtest.h>

#include "tests/pc/pc_support.hpp"

namespace {

using pc::Registers;
using pctest::config;
using pctest::issue;
namespace rm = pc::rm_call;

// Drives the protected-mode host by loading registers, raising int 31h and checking carry, AX and
// the machine's own tables of descriptors and DOS blocks. The helper dpmi() enters with carry set,
// so a clear carry afterwards proves that the host reported success. DpmiMachine gives each test a
// new machine; SimulatedCall adds a hooked real-mode vector and a filled call structure in client
// memory, which the host reads before the handler runs and writes after it. DpmiRefusal runs one
// body per function: a call that succeeds, the same call refused, and the call accepted again.
Registers dpmi(pc::Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    return issue(m, 0x31, [&](Registers& r) {
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.set_carry(true); // the host must clear it itself
    });
}

// Stores the low byte first, so 0xFFFF0AAA becomes AA 0A FF FF. The span is indexed unchecked: the
// caller must leave four bytes from `at`.
void put32(std::span<uint8_t> s, uint16_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened before the shift; as a plain int, a top byte of 80h or more would be
// shifted into the sign bit.
uint32_t get32(std::span<const uint8_t> s, uint16_t at) {
    return uint32_t{s[at]} | (uint32_t{s[at + 1]} << 8) | (uint32_t{s[at + 2]} << 16) | (uint32_t{s[at + 3]} << 24);
}
void put16(std::span<uint8_t> s, uint16_t at, uint16_t v) {
    s[at] = static_cast<uint8_t>(v);
    s[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(std::span<const uint8_t> s, uint16_t at) { return static_cast<uint16_t>(s[at] | (s[at + 1] << 8)); }

struct DpmiMachine : ::testing::Test {
    DpmiMachine() : m(config("extender")) {}
    unsigned client_descriptors() { return m.descriptors().count(pc::DescriptorOwner::client); }
    pc::Machine m;
};

TEST_F(DpmiMachine, DescriptorsAreAllocatedConsecutivelyAndMapWhatTheyAreSetTo) {
    auto alloc = dpmi(m, 0x0000, 0, 2);
    ASSERT_FALSE(alloc.carry());
    // The low three bits of a selector are not part of its index, so neighbouring descriptors lie
    // 8 apart.
    uint16_t first = alloc.ax, second = static_cast<uint16_t>(first + 8);
    EXPECT_EQ(client_descriptors(), 2u);
    EXPECT_TRUE(m.descriptors().lookup(second).has_value());

    EXPECT_FALSE(dpmi(m, 0x0007, first, 0x000B, 0x8000).carry()); // base B8000h
    // A limit is the last valid offset, not a size: 0F9Fh is 3999, which makes 4000 bytes.
    EXPECT_FALSE(dpmi(m, 0x0008, first, 0, 0x0F9F).carry());      // 4000 bytes
    auto base = dpmi(m, 0x0006, first);
    EXPECT_FALSE(base.carry());
    EXPECT_EQ(base.cx, 0x000B);
    EXPECT_EQ(base.dx, 0x8000);
    // Written by linear address and read back through the selector, at the last byte that the
    // limit admits. The two-byte view from the same offset would need offset 0FA0h and must fault.
    m.memory().write8(0xB8000 + 0xF9F, 0x42);
    EXPECT_EQ(m.bytes(pc::FarPtr{0x0F9F, first}, 1)[0], 0x42);
    EXPECT_THROW(m.bytes(pc::FarPtr{0x0F9F, first}, 2), pc::Fault);

    EXPECT_FALSE(dpmi(m, 0x0001, first).carry());
    // The same selector a second time is refused, while its neighbour from the same allocation
    // stays valid until it is freed by itself.
    EXPECT_TRUE(dpmi(m, 0x0001, first).carry());
    EXPECT_FALSE(dpmi(m, 0x0001, second).carry());
    EXPECT_EQ(client_descriptors(), 0u);
}

TEST_F(DpmiMachine, BaseOfTheBiosDataSelector) {
    auto base = dpmi(m, 0x0006, 0x0040);
    EXPECT_FALSE(base.carry());
    // The base comes back as CX:DX, here 0000:0400, the linear address that real-mode segment 40h
    // has (40h * 16).
    EXPECT_EQ(base.cx, 0);
    EXPECT_EQ(base.dx, 0x0400);
}

TEST_F(DpmiMachine, SelectorsTheClientDidNotAllocateAreNotItsToChange) {
    uint16_t data = m.program_data_segment();
    // Free, set base and set limit, each tried on a live selector of the program, the BIOS data
    // selector, the null selector and one far out of range.
    for (uint16_t ax : {uint16_t{0x0001}, uint16_t{0x0007}, uint16_t{0x0008}}) {
        for (uint16_t selector : {data, uint16_t{0x0040}, uint16_t{0}, uint16_t{0xFFFF}}) {
            auto r = dpmi(m, ax, selector);
            EXPECT_TRUE(r.carry()) << std::hex << ax << " " << selector;
            EXPECT_EQ(r.ax, pc::dpmi_error::invalid_selector);
        }
    }
    // CX and DX were zero in the calls above, so a base change let through would have moved the
    // program's data to address 0.
    EXPECT_EQ(m.descriptors().lookup(data)->base, uint32_t{pc::map::data_segment} << 4);
    auto none = dpmi(m, 0x0000, 0, 0);
    EXPECT_TRUE(none.carry());
    EXPECT_EQ(none.ax, pc::dpmi_error::invalid_value);
}

TEST_F(DpmiMachine, DosMemoryComesFromFreeConventionalMemoryUntilItRunsOut) {
    // The end is exclusive: the last usable byte is one below it, as the check on base + limit in
    // the loop has it.
    const uint32_t free_bytes = pc::map::low_memory_end_protected - pc::map::low_memory_begin;
    std::vector<uint16_t> selectors;
    for (;;) {
        auto r = dpmi(m, 0x0100, 0x1000); // 64 KB
        if (r.carry()) {
            // On failure AX holds the DOS error and BX the largest free block in paragraphs. Zero
            // means that the 64 KB blocks used the area up with no remainder, so this check needs
            // an area that is a multiple of 64 KB.
            EXPECT_EQ(r.ax, 8);
            EXPECT_EQ(r.bx, 0);
            break;
        }
        auto d = m.descriptors().lookup(r.dx);
        ASSERT_TRUE(d);
        // Success gives the block twice: AX is its real-mode segment and DX a selector for the
        // same bytes, so segment * 16 must equal the descriptor's base.
        EXPECT_EQ(d->base, uint32_t{r.ax} << 4);
        EXPECT_EQ(d->limit, 0xFFFFu);
        EXPECT_GE(d->base, pc::map::low_memory_begin);
        EXPECT_LE(d->base + d->limit, pc::map::low_memory_end_protected - 1);
        selectors.push_back(r.dx);
        // Ends the loop if the host never runs out.
        ASSERT_LT(selectors.size(), 100u);
    }
    EXPECT_EQ(selectors.size(), free_bytes / 0x10000);
    EXPECT_EQ(m.dos_memory().blocks(), selectors.size());

    // Free one in the middle: exactly that much is offered back.
    EXPECT_FALSE(dpmi(m, 0x0101, 0, 0, selectors[2]).carry());
    // One paragraph more than the hole just made, so it fails and BX names the hole, 1000h
    // paragraphs.
    auto too_big = dpmi(m, 0x0100, 0x1001);
    EXPECT_TRUE(too_big.carry());
    EXPECT_EQ(too_big.bx, 0x1000);
    // A DOS block's selector is freed with its block, not by 0001h.
    EXPECT_TRUE(dpmi(m, 0x0001, selectors[0]).carry());
    // Block 2 is already free, so freeing it again fails. The loop below skips it for the same
    // reason.
    EXPECT_TRUE(dpmi(m, 0x0101, 0, 0, selectors[2]).carry());
    for (std::size_t i = 0; i < selectors.size(); ++i) {
        if (i == 2) continue;
        EXPECT_FALSE(dpmi(m, 0x0101, 0, 0, selectors[i]).carry());
    }
    EXPECT_EQ(m.dos_memory().blocks(), 0u);
    EXPECT_EQ(client_descriptors(), 0u);
}

TEST_F(DpmiMachine, SmallDosBlocksCoverTheirParagraphs) {
    auto one = dpmi(m, 0x0100, 1);
    ASSERT_FALSE(one.carry());
    // One paragraph is 16 bytes, so the last offset is 15.
    EXPECT_EQ(m.descriptors().lookup(one.dx)->limit, 15u);
    auto zero = dpmi(m, 0x0100, 0);
    ASSERT_FALSE(zero.carry());
    // A block of no paragraphs still gets a selector of its own. Its limit is 0, where 0 * 16 - 1
    // would wrap round to a huge one.
    EXPECT_EQ(m.descriptors().lookup(zero.dx)->limit, 0u);
    dpmi(m, 0x0101, 0, 0, one.dx);
    dpmi(m, 0x0101, 0, 0, zero.dx);
    EXPECT_EQ(m.dos_memory().blocks(), 0u);
}

// A real-mode handler for int 60h that records what it found and answers.
struct SimulatedCall : DpmiMachine {
    SimulatedCall() {
        // The handler copies the registers before it changes them. Its answers differ from
        // register to register, so that two swapped on the way back would show.
        m.hook_vector(0x60, 0x0C00, [this](pc::Machine& mm) {
            seen = mm.regs();
            seen_protected = mm.in_protected_mode();
            // The interrupt frame of IP, CS and flags takes 6 bytes at SS:SP, so SP + 6 is the
            // first word above it, where a word copied from the client's stack lands.
            seen_stack_word = mm.memory().read16((uint32_t{mm.regs().ss} << 4) + mm.regs().sp + 6);
            Registers& r = mm.regs();
            r.ax = 0xA1A1;
            r.bx = 0xB1B1;
            r.cx = 0xC1C1;
            r.dx = 0xD1D1;
            r.si = 0x5151;
            r.di = 0xD2D2;
            r.bp = 0xB2B2;
            r.ds = 0x1111;
            r.es = 0x2222;
            r.set_carry(true);
            // Lets the carry set above survive the return; a plain IRET would bring back the flags
            // pushed at the call.
            return pc::Return::iret_keep_status;
        });
        structure = pc::FarPtr{0x0100, m.program_data_segment()};
        auto s = call();
        // Zeroes SS:SP among the rest, which asks the host to supply the real-mode stack. Tests
        // that want their own stack fill the two in later.
        std::fill(s.begin(), s.end(), uint8_t{0});
        // The high half is set so that a test can tell whether the host writes back 16 bits or all
        // 32.
        put32(s, rm::eax, 0xFFFF0AAA);
        put32(s, rm::ebx, 0x00000BBB);
        put32(s, rm::ecx, 0x00000CCC);
        put32(s, rm::edx, 0x00000DDD);
        put32(s, rm::esi, 0x00000555);
        put32(s, rm::edi, 0x00000444);
        put32(s, rm::ebp, 0x00000333);
        put16(s, rm::ds, 0x1234);
        put16(s, rm::es, 0x5678);
        put16(s, rm::flags, pc::flag::zero);
    }
    // The span looks straight into simulated memory: what is written through it before simulate()
    // is the input, and a read afterwards finds the results.
    std::span<uint8_t> call() { return m.bytes(structure, rm::size); }
    // Function 0300h takes the interrupt number in BL, with BH zero here, the number of stack
    // words to copy in CX and the structure at ES:DI. ES and DI keep these values after the call.
    Registers simulate(uint8_t number, uint16_t words = 0) {
        return issue(m, 0x31, [&](Registers& r) {
            r.ax = 0x0300;
            r.bx = number;
            r.cx = words;
            r.es = structure.segment;
            r.di = structure.offset;
            r.set_carry(true);
        });
    }
    pc::FarPtr structure;
    Registers seen;
    // Starts as true, so that a handler that never ran fails the check for real mode.
    bool seen_protected = true;
    uint16_t seen_stack_word = 0;
};

TEST_F(SimulatedCall, ReachesTheHandlerWithTheStructuresRegistersAndWritesThemBack) {
    Registers before = m.regs();
    std::vector<std::string> trace;
    m.set_trace_sink([&](const std::string& line) { trace.push_back(line); });
    auto out = simulate(0x60);

    // This carry tells whether function 0300h itself worked. The carry that the handler set
    // belongs to the simulated call and is found in the structure's flags.
    EXPECT_FALSE(out.carry());
    EXPECT_FALSE(seen_protected);
    EXPECT_EQ(seen.ax, 0x0AAA);
    EXPECT_EQ(seen.bx, 0x0BBB);
    EXPECT_EQ(seen.cx, 0x0CCC);
    EXPECT_EQ(seen.dx, 0x0DDD);
    EXPECT_EQ(seen.si, 0x0555);
    EXPECT_EQ(seen.di, 0x0444);
    EXPECT_EQ(seen.bp, 0x0333);
    EXPECT_EQ(seen.ds, 0x1234);
    EXPECT_EQ(seen.es, 0x5678);
    EXPECT_TRUE(seen.flags & pc::flag::zero);
    // SS:SP 0:0: the host's own real-mode stack.
    EXPECT_EQ(seen.ss, pc::map::host_stack_segment);

    auto s = call();
    EXPECT_EQ(get32(s, rm::eax), 0xFFFFA1A1u); // the high half stays
    EXPECT_EQ(get32(s, rm::ebx), 0x0000B1B1u);
    EXPECT_EQ(get32(s, rm::ecx), 0x0000C1C1u);
    EXPECT_EQ(get32(s, rm::edx), 0x0000D1D1u);
    EXPECT_EQ(get32(s, rm::esi), 0x00005151u);
    EXPECT_EQ(get32(s, rm::edi), 0x0000D2D2u);
    EXPECT_EQ(get32(s, rm::ebp), 0x0000B2B2u);
    EXPECT_EQ(get16(s, rm::ds), 0x1111);
    EXPECT_EQ(get16(s, rm::es), 0x2222);
    EXPECT_TRUE(get16(s, rm::flags) & pc::flag::carry);
    // The handler ran on the host's stack, but its address is not written back; a second call with
    // the same structure asks for the host's stack again.
    EXPECT_EQ(get16(s, rm::ss), 0);
    EXPECT_EQ(get16(s, rm::sp), 0);

    // The client's own registers come back but for the carry.
    EXPECT_EQ(out.ax, 0x0300);
    EXPECT_EQ(out.ds, before.ds);
    EXPECT_EQ(out.ss, before.ss);
    EXPECT_EQ(out.sp, before.sp);
    EXPECT_TRUE(m.in_protected_mode());

    // Both interrupts are traced, the outer one first, and the inner line already shows AX from
    // the structure.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].rfind("int 31 AX=0300", 0), 0u) << trace[0];
    EXPECT_EQ(trace[1].rfind("int 60 AX=0AAA", 0), 0u) << trace[1];
    ASSERT_EQ(m.interrupt_log().size(), 2u);
    EXPECT_EQ(m.interrupt_log()[1].road, pc::InterruptRecord::Road::simulated);
}

TEST_F(SimulatedCall, OneStructureServesAsInputAndOutputAgain) {
    simulate(0x60);
    // The second run takes its input from what the first wrote back, AX A1A1h and DS 1111h, and
    // the handler must find just those.
    simulate(0x60);
    EXPECT_EQ(seen.ax, 0xA1A1);
    EXPECT_EQ(seen.ds, 0x1111);
}

TEST_F(SimulatedCall, CopiesStackWordsAndUsesTheCallersRealModeStack) {
    auto s = call();
    put16(s, rm::ss, 0x0E00);
    put16(s, rm::sp, 0x0800);
    // Must be the last push before the interrupt, since the host copies from the top of the
    // client's stack. The pop after the call balances it.
    m.push(0xBEEF); // the word copied from the client's stack
    simulate(0x60, 1);
    m.pop();
    EXPECT_EQ(seen.ss, 0x0E00);
    // IP, CS and flags of the interrupt frame lie on top of the copied word.
    EXPECT_EQ(seen.sp, 0x0800 - 2 - 6);
    EXPECT_EQ(seen_stack_word, 0xBEEF);
}

TEST_F(SimulatedCall, AVectorWithoutHandlerReturnsTheRegistersAsGiven) {
    simulate(0x61);
    auto s = call();
    // Nothing hooks vector 61h, so the call still succeeds in form and the input comes back whole,
    // high half included.
    EXPECT_EQ(get32(s, rm::eax), 0xFFFF0AAAu);
    EXPECT_EQ(get16(s, rm::ds), 0x1234);
}

TEST_F(SimulatedCall, TheCpuModeQueryFromRealModeIsNotAnsweredAsAClients) {
    // The same query is made twice: through the simulated real-mode interrupt AX must stay 1686h,
    // and then directly from protected mode it must become 0.
    put32(call(), rm::eax, 0x1686);
    simulate(0x2F);
    EXPECT_EQ(get32(call(), rm::eax) & 0xFFFF, 0x1686u);
    m.regs().ax = 0x1686;
    m.software_interrupt(0x2F);
    EXPECT_EQ(m.regs().ax, 0);
}

TEST_F(SimulatedCall, AStructureOutsideItsSelectorFaults) {
    // At most 16 bytes remain from offset FFF0h to the end of a 64 KB segment, fewer than the
    // seven 32-bit registers of the structure alone need.
    structure = pc::FarPtr{0xFFF0, m.program_data_segment()};
    EXPECT_THROW(simulate(0x60), pc::Fault);
}

// Each function, set up so that it would succeed, refused by the switch.
struct Refusal {
    uint16_t function;
    // The code expected in AX when the call is refused.
    uint16_t error;
};

class DpmiRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DpmiRefusal, FailsWithCarryAndHoldsNothing) {
    const Refusal& p = GetParam();
    pc::Machine m(config("windows"));
    bool reached = false;
    m.hook_vector(0x60, 0x0C00, [&](pc::Machine&) {
        reached = true;
        return pc::Return::iret;
    });
    // Made before the switch is set, so that each function has a valid selector or block to work
    // on.
    uint16_t selector = dpmi(m, 0x0000, 0, 1).ax;
    uint16_t block = dpmi(m, 0x0100, 1).dx;
    pc::FarPtr structure{0x0100, m.program_data_segment()};
    auto s = m.bytes(structure, rm::size);
    std::fill(s.begin(), s.end(), uint8_t{0});

    // Captures by reference, so a selector or block replaced further down is the one that later
    // calls use.
    auto call = [&] {
        switch (p.function) {
        case 0x0000: return dpmi(m, 0x0000, 0, 1);
        case 0x0001: return dpmi(m, 0x0001, selector);
        case 0x0006: return dpmi(m, 0x0006, selector);
        case 0x0007: return dpmi(m, 0x0007, selector, 0, 0x1000);
        case 0x0008: return dpmi(m, 0x0008, selector, 0, 0x00FF);
        case 0x0100: return dpmi(m, 0x0100, 1);
        case 0x0101: return dpmi(m, 0x0101, 0, 0, block);
        default:
            return issue(m, 0x31, [&](Registers& r) {
                r.ax = 0x0300;
                r.bx = 0x60;
                r.cx = 0;
                r.es = structure.segment;
                r.di = structure.offset;
            });
        }
    };
    // Lets one more call through and refuses those after it; calls made before this line do not
    // use up the allowance.
    m.dpmi().refuse(p.function, 1);
    EXPECT_FALSE(call().carry()) << "the first call still succeeds";
    // These four lines undo the first call: what it allocated is freed, what it freed is allocated
    // anew. The refused call then starts from valid arguments and could fail only by the switch.
    // The first two read the result straight from the machine's registers, so no other call may
    // come between.
    if (p.function == 0x0000) dpmi(m, 0x0001, m.regs().ax);
    if (p.function == 0x0100) dpmi(m, 0x0101, 0, 0, m.regs().dx);
    if (p.function == 0x0001) selector = dpmi(m, 0x0000, 0, 1).ax;
    if (p.function == 0x0101) block = dpmi(m, 0x0100, 1).dx;
    // For 0300h the first call did run the handler.
    reached = false;

    // Taken after the repairs, so that only the refused call lies between these values and the
    // checks.
    unsigned descriptors = m.descriptors().count(pc::DescriptorOwner::client);
    std::size_t blocks = m.dos_memory().blocks();
    auto base = m.descriptors().lookup(selector);
    auto refused = call();
    EXPECT_TRUE(refused.carry());
    EXPECT_EQ(refused.ax, p.error);
    EXPECT_EQ(m.descriptors().count(pc::DescriptorOwner::client), descriptors);
    EXPECT_EQ(m.dos_memory().blocks(), blocks);
    EXPECT_EQ(m.descriptors().lookup(selector)->base, base->base);
    EXPECT_EQ(m.descriptors().lookup(selector)->limit, base->limit);
    EXPECT_FALSE(reached);

    m.dpmi().accept(p.function);
    EXPECT_FALSE(call().carry());
    // Refused calls count too: 0006h is called just three times here, once refused. Functions also
    // used for the setup are called more often, hence the lower bound.
    EXPECT_GE(m.dpmi().calls(p.function), 3u);
}

INSTANTIATE_TEST_SUITE_P(EachFunction, DpmiRefusal,
                         ::testing::Values(Refusal{0x0000, pc::dpmi_error::descriptor_unavailable},
                                           Refusal{0x0001, pc::dpmi_error::invalid_selector},
                                           Refusal{0x0006, pc::dpmi_error::invalid_selector},
                                           Refusal{0x0007, pc::dpmi_error::invalid_selector},
                                           Refusal{0x0008, pc::dpmi_error::invalid_selector},
                                           Refusal{0x0100, pc::dpmi_error::dos_insufficient_memory},
                                           Refusal{0x0101, pc::dpmi_error::dos_invalid_block},
                                           Refusal{0x0300, pc::dpmi_error::invalid_value}),
                         [](const ::testing::TestParamInfo<Refusal>& info_) {
                             // The name needs 6 bytes: f, four hex digits and the terminator. Test
                             // names may hold only letters, digits and underscores.
                             char name[8];
                             std::snprintf(name, sizeof name, "f%04X", info_.param.function);
                             return std::string(name);
                         });

TEST(Dpmi, UnknownFunctionFails) {
    pc::Machine m(config("os2"));
    auto r = dpmi(m, 0x0503);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, pc::dpmi_error::unsupported_function);
}

TEST(Dpmi, NothingAnswersInt31InRealMode) {
    // The profile starts in real mode, where int 31h has no host behind it. AX 0 would look like
    // an answer, so the untouched carry and the empty descriptor count decide.
    pc::Machine m(config("dos"));
    auto r = dpmi(m, 0x0000, 0, 1);
    EXPECT_EQ(r.ax, 0x0000);
    EXPECT_TRUE(r.carry()); // as the caller left it
    EXPECT_EQ(m.descriptors().count(pc::DescriptorOwner::client), 0u);
}

} // namespace
