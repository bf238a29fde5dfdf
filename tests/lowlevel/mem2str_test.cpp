// LL_MEM2STR: the argument tests, the block and the selector taken and
// released in their order, the bytes copied in either run mode, the lengths
// that end the program, and sources past the end of a segment or of the
// memory that real-mode addresses reach.
#include "lowlevel/mem2str.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xcall.hpp"
#include "lowlevel/run_mode.hpp"
#include "platform/pc/extender.hpp"
#include "tests/lowlevel/log_support.hpp"
#include "tests/support/harness.hpp"
#include "xbase/extend.hpp"

namespace {

using namespace test;
using runtime::FatalError;
using runtime::Ledger;

constexpr uint32_t one_megabyte = 0x100000;
constexpr uint32_t real_mode_top = 0x10FFF0;

namespace dpmi_function {
constexpr uint16_t allocate_descriptors = 0x0000;
constexpr uint16_t free_descriptor = 0x0001;
constexpr uint16_t set_base = 0x0007;
constexpr uint16_t set_limit = 0x0008;
} // namespace dpmi_function

uint32_t linear_of(uint16_t segment, uint16_t offset) { return (uint32_t{segment} << 4) + offset; }

// Bytes with a zero in every third place, so that a copy that stops at a NUL
// shows.
std::string pattern(std::size_t length, uint8_t seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        if (i % 3 != 1) bytes[i] = static_cast<char>((i * 37 + seed) % 255 + 1);
    return bytes;
}

void put(pc::Machine& m, uint32_t linear, const std::string& bytes) {
    auto span = m.memory().span(linear, static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), span.begin());
}

std::string memory_at(pc::Machine& m, uint32_t linear, uint32_t length) {
    auto span = m.memory().span(linear, length);
    return std::string(span.begin(), span.end());
}

// Where the memory that real-mode addresses name ends on this machine.
uint32_t top_of(const pc::Machine& m) {
    return m.profile().processor == pc::Processor::i8086 ? one_megabyte : real_mode_top;
}

Value mem2str(Harness& h, std::vector<Arg> args) { return h.call("LL_MEM2STR", std::move(args)); }
Value mem2str(Harness& h, int64_t segment, int64_t offset, int64_t length) {
    return mem2str(h, {num(segment), num(offset), num(length)});
}

bool mode_probed(Harness& h) {
    Value mode = h.call(+[] { xbase::_retni(static_cast<int16_t>(lowlevel::ll_mode_cache.get())); });
    return mode != num(static_cast<int16_t>(lowlevel::run_mode_not_probed));
}

// The ledger as it stood at each interrupt that the call issued: the DPMI
// services in protected mode, the multiplex probe of the run mode in
// virtual-8086 mode (answered as a host that is no DPMI host would).
struct Sighting {
    uint8_t number;
    uint16_t ax, bx, cx, dx;
    Ledger ledger;
};

struct Watch {
    explicit Watch(Harness& h) : harness(h), extender(*h.machine) {
        pc::Machine& m = *h.machine;
        if (m.profile().protected_mode()) {
            m.set_protected_interrupt([this](pc::Machine& mm, uint8_t n) {
                note(mm, n);
                extender.interrupt(n);
            });
        } else {
            m.hook_vector(0x2F, pc::map::dos_kernel_segment, [this](pc::Machine& mm) {
                note(mm, 0x2F);
                return pc::Return::iret;
            });
        }
    }
    void note(pc::Machine& m, uint8_t n) {
        const auto& r = m.regs();
        seen.push_back({n, r.ax, r.bx, r.cx, r.dx, harness.program->ledger()});
    }
    const Sighting& at(uint8_t number, uint16_t ax) const {
        auto it = std::find_if(seen.begin(), seen.end(),
                               [&](const Sighting& s) { return s.number == number && s.ax == ax; });
        if (it == seen.end()) throw std::logic_error("no int " + hex4(number) + " AX=" + hex4(ax));
        return *it;
    }

    Harness& harness;
    pc::Extender extender;
    std::vector<Sighting> seen;
};

// ---- Arguments ------------------------------------------------------------

TEST(Mem2StrArguments, FewerThanThreeOrANonNumberGiveTheEmptyStringAndTakeNothing) {
    const std::vector<std::vector<Arg>> calls = {
        {},
        {num(64), num(0)},
        {str("64"), num(0), num(2)},
        {num(64), str("0"), num(2)},
        {num(64), num(0), str("2")},
        {Value{}, num(0), num(2)},
        {num(64), Value{}, num(2)},
        {num(64), num(0), Value{}},
        {num(64), num(0), yes()},
        {num(64), num(0), arr({num(2)})},
    };
    for (const char* profile : {"dos", "extender"}) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            Harness h{profile};
            EXPECT_EQ(mem2str(h, calls[i]), str("")) << profile << ", call " << i;
            EXPECT_FALSE(mode_probed(h)) << profile << ", call " << i;
            EXPECT_EQ(h.machine->dpmi().calls(dpmi_function::allocate_descriptors), 0u);
            EXPECT_LEDGER_CLEAN(h);
        }
    }
}

TEST(Mem2StrArguments, NumbersByReferenceAreReadAndAFourthArgumentChangesNothing) {
    for (const char* profile : {"dos", "extender"}) {
        Harness h{profile};
        Value segment = num(64), offset = num(0), length = num(2);
        EXPECT_EQ(mem2str(h, {Arg::by_ref(segment), Arg::by_ref(offset), Arg::by_ref(length), str("x")}),
                  str("\xF8\x03"))
            << profile;
        EXPECT_EQ(length, num(2));
        EXPECT_LEDGER_CLEAN(h);
    }
}

// ---- The bytes, on every profile ------------------------------------------

struct Mem2StrOnEachProfile : ::testing::TestWithParam<std::string> {
    Harness h{GetParam()};
};

TEST_P(Mem2StrOnEachProfile, TheBiosDataAreaSeenThroughSegment40h) {
    EXPECT_EQ(mem2str(h, 0x40, 0, 2), str("\xF8\x03"));
    EXPECT_EQ(mem2str(h, 0x40, 2, 2), str("\xF8\x02"));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Mem2StrOnEachProfile, LengthsOddAndEvenKeepZeroBytesAndArgumentsAreUnsigned) {
    struct Case {
        int64_t segment, offset, length;
    } cases[] = {
        {0x6000, 0, 0},     {0x6000, 0, 1},  {0x6000, 0, 3},  {0x6000, 0, 4},
        {47104, 0, 7},      // B800h, read as a segment above 32767
        {0x3000, 40000, 5}, // an offset above 32767
        {-18432, -25536, 6}, // the same two as negative numbers
        {0x6000, 5, 70000}, // 4464 bytes: the low 16 bits of the length
    };
    for (const auto& c : cases) {
        auto segment = static_cast<uint16_t>(c.segment);
        auto offset = static_cast<uint16_t>(c.offset);
        auto length = static_cast<uint16_t>(c.length);
        std::string bytes = pattern(length, static_cast<uint8_t>(c.length));
        put(*h.machine, linear_of(segment, offset), bytes);
        EXPECT_EQ(mem2str(h, c.segment, c.offset, c.length), str(bytes))
            << hex4(segment) << ":" << hex4(offset) << " for " << c.length;
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST_P(Mem2StrOnEachProfile, TheLargestBlockIsServedAndMinus1032IsThatLength) {
    std::string bytes = pattern(64504, 9);
    put(*h.machine, linear_of(0x6000, 0), bytes);
    EXPECT_EQ(mem2str(h, 0x6000, 0, 64504), str(bytes));
    EXPECT_EQ(mem2str(h, 0x6000, 0, -1032), str(bytes));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Mem2StrOnEachProfile, LongerLengthsEndTheProgramBeforeAnythingIsRead) {
    for (int64_t length : {64505, -1, -1031}) {
        Harness fresh{GetParam()};
        fresh.machine->interrupt_log().clear();
        try {
            mem2str(fresh, 0x40, 0, length);
            ADD_FAILURE() << "length " << length << " was served";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code, 5304);
            EXPECT_EQ(e.text, "Conventional memory exhausted");
        }
        // Neither the run-mode probe nor the host was asked.
        EXPECT_EQ(interrupts(*fresh.machine), std::vector<std::string>{}) << "length " << length;
        EXPECT_EQ(fresh.machine->dpmi().calls(dpmi_function::allocate_descriptors), 0u);
    }
}

TEST_P(Mem2StrOnEachProfile, ARunTimeThatCannotHoldTheBlockEndsTheProgram) {
    runtime::Settings small;
    small.memory.fixed_heap_bytes = 100;
    Harness tight{GetParam(), small};
    EXPECT_EQ(mem2str(tight, 0x40, 0, 100).bytes().size(), 100u);
    EXPECT_THROW(mem2str(tight, 0x40, 0, 101), FatalError);
}

// Past the end of the segment, real mode reads on as the selector of
// protected mode does, so every profile gives the same linear bytes.
TEST_P(Mem2StrOnEachProfile, ASourceAcrossA64KBoundaryIsReadLinearly) {
    std::string bytes = pattern(0x20, 3);
    put(*h.machine, 0x1FFF0, bytes);
    EXPECT_EQ(mem2str(h, 0x1000, 0xFFF0, 0x20), str(bytes));

    std::string long_run = pattern(0x8000, 4);
    put(*h.machine, linear_of(0x5000, 0xC000), long_run);
    EXPECT_EQ(mem2str(h, 0x5000, 0xC000, 0x8000), str(long_run));
    EXPECT_LEDGER_CLEAN(h);
}

// The top: 10FFF0h (FFFF:FFFF + 1) with the A20 line, 1 MB on the 8086,
// whose addresses wrap there. The string stops at the top.
TEST_P(Mem2StrOnEachProfile, ASourceStopsAtTheTopOfRealModeMemory) {
    pc::Machine& m = *h.machine;
    const bool wraps = top_of(m) == one_megabyte;
    put(m, 0xFFFF0, pattern(16, 1));
    put(m, one_megabyte, pattern(0x10000, 2));
    struct Case {
        uint16_t segment, offset, length;
        uint32_t bytes_with_a20, bytes_without;
    } cases[] = {
        {0xF000, 0xFFF8, 16, 16, 8},    // across 1 MB
        {0xFFFF, 0x0010, 16, 16, 0},    // the first byte of the high memory area
        {0xFFFF, 0xFFE0, 100, 32, 0},   // across the top
        {0xFFFF, 0xFFFF, 64504, 1, 0},  // the last byte that FFFF:FFFF names
        {0xFFFF, 0x0000, 64504, 64504, 16},
    };
    for (const auto& c : cases) {
        uint32_t linear = linear_of(c.segment, c.offset);
        uint32_t expected = wraps ? c.bytes_without : c.bytes_with_a20;
        Value got = mem2str(h, c.segment, c.offset, c.length);
        EXPECT_EQ(got, str(memory_at(m, linear, expected))) << hex4(c.segment) << ":" << hex4(c.offset);
        EXPECT_LEDGER_CLEAN(h);
    }
}

// Whatever the arguments, the call reads nothing outside the machine's
// memory, never faults, holds nothing afterwards, and gives the bytes at the
// source up to the length or the top.
TEST_P(Mem2StrOnEachProfile, NoArgumentsMakeItFault) {
    pc::Machine& m = *h.machine;
    mem2str(h, 0, 0, 1); // the run-mode probe writes its answer into the data segment
    const uint32_t top = top_of(m);
    constexpr uint16_t segments[] = {0x0000, 0x0040, 0xB800, 0xF000, 0xFFFE, 0xFFFF};
    constexpr uint16_t offsets[] = {0x0000, 0x7FFF, 0xFFF0, 0xFFFF};
    constexpr uint16_t lengths[] = {0, 1, 2, 17, 0x8000, 64504};
    for (uint16_t segment : segments) {
        for (uint16_t offset : offsets) {
            for (uint16_t length : lengths) {
                uint32_t linear = linear_of(segment, offset);
                uint32_t expected = linear >= top ? 0 : std::min<uint32_t>(length, top - linear);
                std::string before = memory_at(m, linear, expected);
                Value got;
                ASSERT_NO_THROW(got = mem2str(h, segment, offset, length))
                    << hex4(segment) << ":" << hex4(offset) << " for " << length;
                EXPECT_EQ(got, str(before)) << hex4(segment) << ":" << hex4(offset) << " for " << length;
                ASSERT_TRUE(h.clean()) << h.ledger();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, Mem2StrOnEachProfile, ::testing::ValuesIn(profile_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- What the call holds, and when ----------------------------------------

struct Mem2StrProtected : ::testing::TestWithParam<std::string> {
    Harness h{GetParam()};
    Watch watch{h};
};

// Block first, then the selector over the source with the length as its
// limit, freed after the copy while the block is still held.
TEST_P(Mem2StrProtected, TheBlockThenTheSelectorAreTakenAndReleased) {
    constexpr uint16_t lengths[] = {0, 1, 3};
    for (uint16_t length : lengths) {
        watch.seen.clear();
        auto& dpmi = h.machine->dpmi();
        uint64_t allocations = dpmi.calls(dpmi_function::allocate_descriptors);
        uint64_t frees = dpmi.calls(dpmi_function::free_descriptor);
        std::string bytes = pattern(length, 5);
        put(*h.machine, 0x12345, bytes);

        EXPECT_EQ(mem2str(h, 0x1234, 5, length), str(bytes)) << "length " << length;

        EXPECT_EQ(dpmi.calls(dpmi_function::allocate_descriptors), allocations + 1);
        EXPECT_EQ(dpmi.calls(dpmi_function::free_descriptor), frees + 1);
        const Sighting& allocate = watch.at(0x31, dpmi_function::allocate_descriptors);
        EXPECT_EQ(allocate.ledger.fixed_blocks, h.start.fixed_blocks + 1);
        EXPECT_EQ(allocate.ledger.fixed_bytes, h.start.fixed_bytes + length);
        EXPECT_EQ(allocate.ledger.ldt_descriptors, h.start.ldt_descriptors);
        const Sighting& base = watch.at(0x31, dpmi_function::set_base);
        EXPECT_EQ((uint32_t{base.cx} << 16) | base.dx, 0x12345u);
        EXPECT_EQ(watch.at(0x31, dpmi_function::set_limit).dx, length);
        const Sighting& free = watch.at(0x31, dpmi_function::free_descriptor);
        EXPECT_EQ(free.bx, base.bx); // the selector that was made
        EXPECT_EQ(free.ledger.fixed_blocks, h.start.fixed_blocks + 1);
        EXPECT_EQ(free.ledger.ldt_descriptors, h.start.ldt_descriptors + 1);
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST_P(Mem2StrProtected, ACrossingOf64KIsOneSelectorOverTheWholeSource) {
    std::string bytes = pattern(0x20, 6);
    put(*h.machine, 0x1FFF0, bytes);
    EXPECT_EQ(mem2str(h, 0x1000, 0xFFF0, 0x20), str(bytes));
    const Sighting& base = watch.at(0x31, dpmi_function::set_base);
    EXPECT_EQ((uint32_t{base.cx} << 16) | base.dx, 0x1FFF0u);
    EXPECT_EQ(watch.at(0x31, dpmi_function::set_limit).dx, 0x20);
    EXPECT_LEDGER_CLEAN(h);
}

// ll_make_selector gives 0 when the host refuses any of its three steps.
TEST_P(Mem2StrProtected, ARefusedSelectorGivesTheEmptyStringWithNothingHeld) {
    for (uint16_t refused :
         {dpmi_function::allocate_descriptors, dpmi_function::set_base, dpmi_function::set_limit}) {
        watch.seen.clear();
        h.machine->dpmi().refuse(refused);
        EXPECT_EQ(mem2str(h, 0x40, 0, 2), str("")) << "refused " << hex4(refused);
        // The block was held when the host was asked, and is released.
        EXPECT_EQ(watch.at(0x31, refused).ledger.fixed_blocks, h.start.fixed_blocks + 1);
        EXPECT_LEDGER_CLEAN(h);
        h.machine->dpmi().accept(refused);
    }
    EXPECT_EQ(mem2str(h, 0x40, 0, 2), str("\xF8\x03"));
    EXPECT_LEDGER_CLEAN(h);
}

INSTANTIATE_TEST_SUITE_P(Profiles, Mem2StrProtected, ::testing::Values("extender", "windows", "os2"));

// In real mode nothing is asked of a host; where the run-mode probe asks the
// multiplex interrupt, the block is already held.
TEST(Mem2StrReal, TheRunModeIsAskedAfterTheBlockIsTaken) {
    for (const char* profile : {"dos-v86", "windows-real", "os2-real"}) {
        constexpr uint16_t lengths[] = {0, 1, 3};
    for (uint16_t length : lengths) {
            Harness h{profile};
            Watch watch{h};
            std::string bytes = pattern(length, 7);
            put(*h.machine, 0x60000, bytes);
            EXPECT_EQ(mem2str(h, 0x6000, 0, length), str(bytes));
            const Sighting& probe = watch.at(0x2F, 0x1686);
            EXPECT_EQ(probe.ledger.fixed_blocks, h.start.fixed_blocks + 1) << profile;
            EXPECT_EQ(probe.ledger.fixed_bytes, h.start.fixed_bytes + length) << profile;
            EXPECT_EQ(interrupts(*h.machine, 0x31), std::vector<std::string>{});
            EXPECT_LEDGER_CLEAN(h);
        }
    }
}

// ---- From xcall -------------------------------------------------------------

TEST(Mem2StrXcall, ComOnesBaseAddressOnEveryProfile) {
    for (const auto& profile : profile_names()) {
        std::ostringstream out, err;
        int status = cli::run_xcall({"--machine", profile, "LL_MEM2STR(64, 0, 2)"}, out, err);
        EXPECT_EQ(status, cli::status::ran) << profile << ": " << err.str();
        EXPECT_EQ(out.str(), "CHR(248)+CHR(3)\n") << profile;
        EXPECT_EQ(err.str(), "");
    }
}

} // namespace
