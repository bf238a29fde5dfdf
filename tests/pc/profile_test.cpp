// What a program can probe of each profile: the processor, the machine status
// word, whether IOPL can be changed, and which host answers the multiplex
// queries. The probes run as the layer issues them, through xbase/host.
#include <gtest/gtest.h>

#include "tests/pc/pc_support.hpp"
#include "tests/support/harness.hpp"
#include "xbase/host.hpp"

namespace {

using namespace xbase;

struct Facts {
    bool push_sp_pushes_old_value;
    bool protection_enabled; // PE of the machine status word (no SMSW on an 8086)
    bool iopl_cleared;       // a POPF that clears IOPL sticks
    bool cpu_mode_answered;  // 2Fh 1686h gives AX = 0
    bool os2_answered;       // 2Fh 4010h changes AX
    bool release_answered;   // 2Fh 1680h gives AL = 0
    bool protected_mode;
    friend bool operator==(const Facts&, const Facts&) = default;
};

void PrintTo(const Facts& f, std::ostream* os) {
    *os << "{push_sp_old " << f.push_sp_pushes_old_value << ", PE " << f.protection_enabled << ", IOPL cleared "
        << f.iopl_cleared << ", 1686h " << f.cpu_mode_answered << ", 4010h " << f.os2_answered << ", 1680h "
        << f.release_answered << ", protected " << f.protected_mode << "}";
}

Facts probed;

void probe() {
    push_sp();
    uint16_t pushed = pop();
    probed.push_sp_pushes_old_value = pushed == cpu().sp;
    probed.protection_enabled = probed.push_sp_pushes_old_value && (smsw() & 1);

    pushf();
    uint16_t flags = pop();
    // Set the field first, so that a clear that sticks is told from one that
    // found it clear already.
    push(static_cast<uint16_t>(flags | flag::iopl_mask));
    popf();
    push(static_cast<uint16_t>(flags & ~flag::iopl_mask));
    popf();
    pushf();
    probed.iopl_cleared = (pop() & flag::iopl_mask) == 0;
    push(flags);
    popf();

    cpu().ax = 0x1686;
    interrupt(0x2F);
    probed.cpu_mode_answered = cpu().ax == 0;
    cpu().ax = 0x4010;
    interrupt(0x2F);
    probed.os2_answered = cpu().ax != 0x4010;
    cpu().ax = 0x1680;
    interrupt(0x2F);
    probed.release_answered = (cpu().ax & 0xFF) == 0;
}

struct Row {
    const char* profile;
    Facts facts;
};

// The profile table: processor, mode, IOPL, 1686h, OS/2, 1680h.
const Row rows[] = {
    {"dos-8086", {false, false, false, false, false, false, false}},
    {"dos", {true, false, true, false, false, false, false}},
    {"dos-v86", {true, true, false, false, false, false, false}},
    {"extender", {true, true, true, true, false, false, true}},
    {"windows", {true, true, false, true, false, true, true}},
    {"windows-real", {true, true, false, false, false, true, false}},
    {"os2", {true, true, false, true, true, true, true}},
    {"os2-real", {true, true, false, false, true, true, false}},
};

class ProfileFacts : public ::testing::TestWithParam<Row> {};

TEST_P(ProfileFacts, ProbesFindTheRowOfTheTable) {
    const Row& row = GetParam();
    test::Harness h(row.profile);
    probed = {};
    h.call(+[] { probe(); });
    probed.protected_mode = h.machine->profile().protected_mode();
    EXPECT_EQ(probed, row.facts);
    EXPECT_EQ(h.machine->multiplex().releases(), row.facts.release_answered ? 1u : 0u);
    EXPECT_LEDGER_CLEAN(h);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileFacts, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& row_info) {
                             std::string name = row_info.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(ProfileFacts, EveryProfileHasARow) { EXPECT_EQ(pc::profiles().size(), std::size(rows)); }

TEST(ProfileFacts, SmswFaultsOnAn8086) {
    pc::Machine m(pctest::config("dos-8086"));
    EXPECT_THROW(m.machine_status_word(), pc::Fault);
}

TEST(ProfileFacts, UnansweredMultiplexCallsLeaveEveryRegister) {
    pc::Machine m(pctest::config("dos"));
    auto out = pctest::issue(m, 0x2F, [](pc::Registers& r) {
        r.ax = 0x1680;
        r.bx = 0x1234;
        r.cx = 0x5678;
    });
    EXPECT_EQ(out.ax, 0x1680);
    EXPECT_EQ(out.bx, 0x1234);
    EXPECT_EQ(out.cx, 0x5678);
    EXPECT_EQ(m.multiplex().requests(0x1680), 1u);
}

TEST(ProfileFacts, Os2AnswersWithItsVersion) {
    pc::Machine m(pctest::config("os2-real"));
    auto out = pctest::issue(m, 0x2F, [](pc::Registers& r) { r.ax = 0x4010; });
    EXPECT_EQ(out.ax, 0);
    EXPECT_EQ(out.bx, pc::Multiplex::os2_version);
}

TEST(ProfileFacts, BiosDataAreaReadsThroughTheSameValueInBothModes) {
    for (const char* profile : {"dos", "extender"}) {
        test::Harness h(profile);
        static uint16_t com1, crt;
        h.call(+[] {
            com1 = bios_data_word(0x0000);
            crt = bios_data_word(0x0063);
        });
        EXPECT_EQ(com1, 0x3F8) << profile;
        EXPECT_EQ(crt, 0x3D4) << profile;
        EXPECT_LEDGER_CLEAN(h);
    }
}

} // namespace
