// The run-mode probe on every host, and its cache.
#include "lowlevel/run_mode.hpp"

#include <gtest/gtest.h>

#include "tests/lowlevel/log_support.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;
using lowlevel::ll_mode_cache;
using lowlevel::ll_run_mode;

// The callbacks handed to h.call are captureless lambdas turned into plain function pointers by
// the unary plus, so their results can leave only through a variable like this one.
std::vector<uint16_t> seen;

// calls holds the expected software interrupts in order, in the text form that interrupts()
// builds; an empty list means the probe must issue none.
struct ProbeCase {
    const char* profile;
    uint16_t mode;
    std::vector<std::string> calls;
};

const std::vector<ProbeCase>& probe_cases() {
    static const std::vector<ProbeCase> cases{
        // The 8086 is told by PUSH SP alone: SMSW would fault on it.
        {"dos-8086", 0, {}},
        {"dos", 0, {}},
        {"dos-v86", 0, {"int 2F AX=1686"}},
        // IOPL can be cleared: no question to the host.
        {"extender", 1, {}},
        {"windows", 1, {"int 2F AX=1686"}},
        {"windows-real", 0, {"int 2F AX=1686"}},
        {"os2", 1, {"int 2F AX=1686"}},
        {"os2-real", 0, {"int 2F AX=1686"}},
    };
    return cases;
}

TEST(RunMode, EachProfileGivesItsModeWithTheCallsItNeeds) {
    // A profile added without a row here fails at once instead of going untested.
    ASSERT_EQ(probe_cases().size(), pc::profiles().size());
    for (const auto& c : probe_cases()) {
        Harness h(c.profile);
        h.machine->interrupt_log().clear();
        // Braced lists are evaluated left to right, so the cache is read after ll_run_mode has
        // filled it.
        h.call(+[] { seen = {ll_run_mode(), ll_mode_cache.get()}; });
        EXPECT_EQ(seen, (std::vector<uint16_t>{c.mode, c.mode})) << c.profile;
        EXPECT_EQ(interrupts(*h.machine), c.calls) << c.profile;
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(RunMode, AskedAgainGivesTheFirstAnswerWithoutProbing) {
    Harness h("windows");
    // Here the cache is read first, while it still holds FFFFh, the value before any probe.
    h.call(+[] { seen = {ll_mode_cache.get(), ll_run_mode(), ll_run_mode()}; });
    h.call(+[] { seen.push_back(ll_run_mode()); });
    EXPECT_EQ(seen, (std::vector<uint16_t>{0xFFFF, 1, 1, 1}));
    EXPECT_EQ(interrupts(*h.machine, 0x2F).size(), 1u);

    // A new run probes afresh.
    Harness next("windows");
    next.call(+[] { seen = {ll_mode_cache.get()}; });
    EXPECT_EQ(seen, (std::vector<uint16_t>{0xFFFF}));
}

TEST(RunMode, WithIoplFixedOnlyTheCpuModeAnswerCounts) {
    // Only an AX of zero means protected mode; 1686h is the question handed back unchanged, so it
    // counts as real mode.
    struct Case {
        uint16_t answer;
        uint16_t mode;
    } cases[] = {{0x0000, 1}, {0x0001, 0}, {0x1686, 0}, {0x8000, 0}};
    for (const auto& c : cases) {
        Harness h("dos-v86");
        // Static, so that the hook can read it without a capture.
        static uint16_t answer;
        answer = c.answer;
        h.machine->hook_vector(0x2F, 0xC000, [](pc::Machine& m) {
            if (m.regs().ax == 0x1686) m.regs().ax = answer;
            return pc::Return::iret;
        });
        h.call(+[] { seen = {ll_run_mode()}; });
        EXPECT_EQ(seen[0], c.mode) << hex4(c.answer);
    }
}

} // namespace
