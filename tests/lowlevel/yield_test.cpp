// OL_YIELD on every profile: which multiplex and DPMI calls each call issues,
// the releases the host counts, the call structure it is handed, and a
// refused DPMI call.
#include "lowlevel/yield.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"

namespace {

using namespace test;
using Road = pc::InterruptRecord::Road;

// A stand-in for the multiplex service and the extender: int 2Fh answers as
// the profile's host would, the extender reflects protected-mode interrupts
// and serves DPMI 0300h.
struct StandInHost {
    explicit StandInHost(pc::Machine& m) : machine(m) {
        const pc::Profile& p = m.profile();
        m.hook_vector(0x2F, 0xF000, [this, &p](pc::Machine& mm) {
            auto& r = mm.regs();
            if (r.ax == 0x4010 && p.os2) r.ax = 0x0000;
            else if (r.ax == 0x1686 && p.answers_cpu_mode) r.ax = 0x0000;
            else if (r.ax == 0x1680 && p.multitasking) { r.set_al(0); ++releases; }
            return pc::Return::iret;
        });
        m.set_protected_interrupt([this](pc::Machine& mm, uint8_t n) {
            if (n == 0x31 && mm.regs().ax == 0x0300) return simulate(mm);
            in_real_mode(mm, [n](pc::Machine& x) { x.real_mode_interrupt(n); });
        });
    }

    template <class F>
    static void in_real_mode(pc::Machine& m, F f) {
        m.set_protected_now(false);
        f(m);
        m.set_protected_now(true);
    }

    void simulate(pc::Machine& m) {
        auto& r = m.regs();
        if (refuse_0300) { r.set_carry(true); return; }
        auto s = m.bytes({r.di, r.es}, 50);
        structure.assign(s.begin(), s.end());
        pc::Registers saved = r;
        pc::InterruptRecord rec;
        rec.number = r.bl();
        rec.road = Road::simulated;
        rec.before = r;
        rec.before.ax = static_cast<uint16_t>(s[0x1C] | s[0x1D] << 8);
        m.record(rec);
        r.ax = rec.before.ax;
        in_real_mode(m, [&](pc::Machine& x) { x.real_mode_interrupt(rec.number); });
        s[0x1C] = r.al();
        s[0x1D] = r.ah();
        r = saved;
        r.set_carry(false);
    }

    pc::Machine& machine;
    int releases = 0;
    bool refuse_0300 = false;
    std::vector<uint8_t> structure;
};

// The calls one OL_YIELD issued, as "2F 4010", "31 0300", and a release run
// through DPMI as "2F 1680 via 0300".
std::vector<std::string> issued(const std::vector<pc::InterruptRecord>& log, std::size_t from) {
    std::vector<std::string> calls;
    for (std::size_t i = from; i < log.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%02X %04X%s", log[i].number, log[i].before.ax,
                      log[i].road == Road::simulated ? " via 0300" : "");
        calls.emplace_back(text);
    }
    return calls;
}

struct Expected {
    std::string profile;
    std::vector<std::string> first, second;
    int releases; // counted by the host over both calls
};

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

class YieldOnProfile : public ::testing::TestWithParam<Expected> {};

TEST_P(YieldOnProfile, ProbesOnceThenReleasesByTheProfilesRoad) {
    const Expected& want = GetParam();
    Harness h(want.profile);
    StandInHost host(*h.machine);
    auto& log = h.machine->interrupt_log();

    log.clear();
    EXPECT_EQ(h.call("OL_YIELD"), Value{});
    EXPECT_EQ(issued(log, 0), want.first);

    log.clear();
    EXPECT_EQ(h.call("OL_YIELD", {str("ignored"), num(7)}), Value{});
    EXPECT_EQ(issued(log, 0), want.second);

    EXPECT_EQ(host.releases, want.releases);
    EXPECT_LEDGER_CLEAN(h);
}

INSTANTIATE_TEST_SUITE_P(AllProfiles, YieldOnProfile, ::testing::ValuesIn(expected),
                         [](const auto& param_info) {
                             std::string name = param_info.param.profile;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(YieldThroughDpmi, HandsTheHostAZeroedStructureHoldingOnlyAx) {
    Harness h("windows");
    StandInHost host(*h.machine);
    // Leave garbage where the structure will be built.
    auto& r = h.machine->regs();
    auto below = h.machine->bytes({static_cast<uint16_t>(r.sp - 0x200), r.ss}, 0x200);
    std::fill(below.begin(), below.end(), uint8_t{0xCC});

    h.call("OL_YIELD");

    std::vector<uint8_t> want(50, 0);
    want[0x1C] = 0x80;
    want[0x1D] = 0x16;
    EXPECT_EQ(host.structure, want);
    const auto& log = h.machine->interrupt_log();
    auto call = std::find_if(log.begin(), log.end(), [](const auto& rec) { return rec.number == 0x31; });
    ASSERT_NE(call, log.end());
    EXPECT_EQ(call->before.bx, 0x002F); // BL = 2Fh, BH = 0
    EXPECT_EQ(call->before.cx, 0x0000);
    EXPECT_LEDGER_CLEAN(h);
}

TEST(YieldThroughDpmi, RefusedCallIsPassedOver) {
    Harness h("windows");
    StandInHost host(*h.machine);
    host.refuse_0300 = true;
    EXPECT_EQ(h.call("OL_YIELD"), Value{});
    EXPECT_EQ(h.call("OL_YIELD"), Value{});
    EXPECT_EQ(host.releases, 0);
    // Refused, the call is not taken for a different answer: still DPMI.
    EXPECT_EQ(issued(h.machine->interrupt_log(), h.machine->interrupt_log().size() - 1),
              (std::vector<std::string>{"31 0300"}));
    EXPECT_LEDGER_CLEAN(h);
}

TEST(YieldProbe, AnswersFreshInEachRun) {
    for (int run = 0; run < 2; ++run) {
        Harness h("dos-v86");
        StandInHost host(*h.machine);
        h.call("OL_YIELD");
        EXPECT_EQ(issued(h.machine->interrupt_log(), 0),
                  (std::vector<std::string>{"2F 4010", "2F 1686", "2F 1680"}));
    }
}

} // namespace
