// OL_YIELD on every profile of the simulated PC: which multiplex and DPMI
// calls the first and the second call issue, the releases the host counts,
// the call structure the DPMI host is handed, a refused DPMI call, and the
// same story as xcall --trace tells it.
#include "lowlevel/yield.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xcall.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;
using Road = pc::InterruptRecord::Road;

std::string describe(uint8_t number, uint16_t ax, bool through_dpmi) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %04X%s", number, ax, through_dpmi ? " via 0300" : "");
    return text;
}

// The calls recorded since `from`, as "2F 4010", "31 0300", and a release run
// in real mode by DPMI 0300h as "2F 1680 via 0300".
std::vector<std::string> issued(const std::vector<pc::InterruptRecord>& log, std::size_t from = 0) {
    std::vector<std::string> calls;
    for (std::size_t i = from; i < log.size(); ++i)
        calls.push_back(describe(log[i].number, log[i].before.ax, log[i].road == Road::simulated));
    return calls;
}

struct Expected {
    std::string profile;
    std::vector<std::string> first, second;
    uint64_t releases; // honoured by the host over both calls
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.profile; }

const std::vector<std::string> direct = {"2F 1680"};
const std::vector<std::string> dpmi = {"31 0300", "2F 1680 via 0300"};

const Expected expected[] = {
    {"dos-8086", {"2F 4010", "2F 1680"}, direct, 0},
    {"dos", {"2F 4010", "2F 1680"}, direct, 0},
    {"dos-v86", {"2F 4010", "2F 1686", "2F 1680"}, direct, 0},
    {"extender", {"2F 4010", "31 0300", "2F 1680 via 0300"}, dpmi, 0},
    {"windows", {"2F 4010", "2F 1686", "31 0300", "2F 1680 via 0300"}, dpmi, 2},
    {"windows-real", {"2F 4010", "2F 1686", "2F 1680"}, direct, 2},
    {"os2", {"2F 4010", "2F 1680"}, direct, 2},
    {"os2-real", {"2F 4010", "2F 1680"}, direct, 2},
};

std::string test_name(const ::testing::TestParamInfo<Expected>& param_info) {
    std::string name = param_info.param.profile;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class YieldOnProfile : public ::testing::TestWithParam<Expected> {};

TEST_P(YieldOnProfile, ProbesOnceThenReleasesByTheProfilesRoad) {
    const Expected& want = GetParam();
    Harness h(want.profile);
    auto& log = h.machine->interrupt_log();

    log.clear();
    EXPECT_EQ(h.call("OL_YIELD"), Value{});
    EXPECT_EQ(issued(log), want.first);

    log.clear();
    EXPECT_EQ(h.call("OL_YIELD", {str("ignored"), num(7), arr({yes()})}), Value{});
    EXPECT_EQ(issued(log), want.second);

    EXPECT_EQ(h.machine->multiplex().releases(), want.releases);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(YieldOnProfile, XcallTraceShowsTheProbeOnceAndOneReleasePerCall) {
    const Expected& want = GetParam();
    std::ostringstream out, err;
    int status = cli::run_xcall({"--trace", "--machine", want.profile, "OL_YIELD()", "OL_YIELD()"}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(out.str(), "NIL\nNIL\n");

    // Each trace line begins "int NN AX=XXXX".
    std::vector<std::string> traced;
    std::istringstream lines(err.str());
    for (std::string line; std::getline(lines, line);) {
        unsigned number = 0, ax = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "int %2X AX=%4X", &number, &ax), 2) << line;
        traced.push_back(describe(static_cast<uint8_t>(number), static_cast<uint16_t>(ax),
                                  line.find("through DPMI 0300h") != std::string::npos));
    }
    std::vector<std::string> both = want.first;
    both.insert(both.end(), want.second.begin(), want.second.end());
    EXPECT_EQ(traced, both);
}

INSTANTIATE_TEST_SUITE_P(AllProfiles, YieldOnProfile, ::testing::ValuesIn(expected), test_name);

TEST(YieldThroughDpmi, HandsTheHostAZeroedStructureHoldingOnlyAx) {
    Harness h("windows");
    h.call("OL_YIELD"); // the probe, so that the next call issues int 31h alone

    std::vector<uint8_t> handed;
    uint16_t bx = 0, cx = 0;
    h.machine->set_protected_interrupt([&](pc::Machine& m, uint8_t number) {
        if (number != 0x31) throw pc::Fault("only int 31h expected");
        auto s = m.bytes({m.regs().di, m.regs().es}, 50);
        handed.assign(s.begin(), s.end());
        bx = m.regs().bx;
        cx = m.regs().cx;
        m.dpmi().serve();
    });
    // Garbage where the structure will be built.
    auto& r = h.machine->regs();
    auto below = h.machine->bytes({static_cast<uint16_t>(r.sp - 0x200), r.ss}, 0x200);
    std::fill(below.begin(), below.end(), uint8_t{0xCC});

    EXPECT_EQ(h.call("OL_YIELD"), Value{});

    std::vector<uint8_t> want(50, 0);
    want[0x1C] = 0x80; // AX = 1680h; flags 0 and SS:SP 0:0 with the rest
    want[0x1D] = 0x16;
    EXPECT_EQ(handed, want);
    EXPECT_EQ(bx, 0x002F); // BL = 2Fh, BH = 0
    EXPECT_EQ(cx, 0x0000); // nothing copied from the protected-mode stack
    EXPECT_EQ(h.machine->multiplex().releases(), 2u);
    EXPECT_LEDGER_CLEAN(h);
}

TEST(YieldThroughDpmi, RefusedCallIsPassedOver) {
    for (const char* profile : {"extender", "windows"}) {
        SCOPED_TRACE(profile);
        Harness h(profile);
        h.machine->dpmi().refuse(0x0300);
        EXPECT_EQ(h.call("OL_YIELD"), Value{});
        h.machine->interrupt_log().clear();
        EXPECT_EQ(h.call("OL_YIELD"), Value{});
        // A refusal is no answer about the host: the next call asks DPMI again.
        EXPECT_EQ(issued(h.machine->interrupt_log()), (std::vector<std::string>{"31 0300"}));
        EXPECT_EQ(h.machine->dpmi().calls(0x0300), 2u);
        EXPECT_EQ(h.machine->multiplex().releases(), 0u);
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(YieldProbe, EachRunProbesAfresh) {
    // The first run's answer (DPMI) must not carry into the second (direct).
    Harness first("windows");
    first.call("OL_YIELD");
    Harness second("dos");
    second.call("OL_YIELD");
    EXPECT_EQ(issued(second.machine->interrupt_log()), (std::vector<std::string>{"2F 4010", "2F 1680"}));
    EXPECT_LEDGER_CLEAN(second);
}

} // namespace
