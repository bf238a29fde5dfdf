// The keyboard BIOS: 01h peeks without taking, 00h takes and waits on the
// virtual clock, and a wait for a key that can never come stalls.
#include "platform/pc/keyboard.hpp"

#include <gtest/gtest.h>

#include "tests/pc/pc_support.hpp"

namespace {

using pc::Tick;
using pctest::config;
using pctest::issue;

// Runs int 16h against scheduled key presses and checks the zero flag, AX and the virtual clock.
// Each interrupt moves the clock by a tick, a blocking read moves it to the next key, and a key
// becomes visible once its tick is reached. Tests therefore depend on the exact number of calls
// made before a check.
pc::Registers key_status(pc::Machine& m) {
    return issue(m, 0x16, [](pc::Registers& r) {
        r.ax = 0x0100;
        // Cleared first, so that a set flag can only come from the BIOS.
        r.set_zero(false);
    });
}

TEST(Keyboard, StatusReportsAWaitingKeyWithoutTakingIt) {
    pc::Machine m(config("dos"));
    m.keyboard().press_at(Tick{5}, 0x1C0D);
    auto before = key_status(m);
    EXPECT_TRUE(before.flags & pc::flag::zero);
    EXPECT_EQ(before.ax, 0x0100);
    m.clock().advance(5);
    // Twice, because a status call that took the key would fail only on the second round.
    for (int i = 0; i < 2; ++i) {
        auto waiting = key_status(m);
        EXPECT_FALSE(waiting.flags & pc::flag::zero);
        EXPECT_EQ(waiting.ax, 0x1C0D);
    }
    EXPECT_EQ(issue(m, 0x16, [](pc::Registers& r) { r.ax = 0; }).ax, 0x1C0D);
    EXPECT_TRUE(key_status(m).flags & pc::flag::zero);
}

TEST(Keyboard, ReadWaitsForTheNextKeyOnTheClock) {
    pc::Machine m(config("extender"));
    m.keyboard().press_at(Tick{1000}, 'b');
    // Scheduled after the later key, yet it must be read first: order goes by tick.
    m.keyboard().press_at(Tick{10}, 'a');
    EXPECT_EQ(issue(m, 0x16, [](pc::Registers& r) { r.ax = 0; }).ax, 'a');
    EXPECT_EQ(issue(m, 0x16, [](pc::Registers& r) { r.ax = 0; }).ax, 'b');
    // The second read ends on the key's own tick.
    EXPECT_EQ(m.now().count, 1000u);
    EXPECT_THROW(issue(m, 0x16, [](pc::Registers& r) { r.ax = 0; }), pc::Stall);
}

TEST(Keyboard, KeysOfTheConfigurationArriveOneEveryFewPolls) {
    pc::MachineConfig c = config("dos");
    c.keys = "xy";
    pc::Machine m(c);
    const uint64_t spacing = pc::ScheduledKeys::spacing_ticks;
    EXPECT_TRUE(key_status(m).flags & pc::flag::zero); // the first poll, tick 1
    // The first poll was tick 1; with this advance the next one lands on tick 1 + spacing.
    m.clock().advance(spacing - 1);
    auto first = key_status(m);
    EXPECT_FALSE(first.flags & pc::flag::zero);
    EXPECT_EQ(first.ax, 'x');
    EXPECT_EQ(issue(m, 0x16, [](pc::Registers& r) { r.ax = 0; }).ax, 'x');
    EXPECT_EQ(issue(m, 0x16, [](pc::Registers& r) { r.ax = 0; }).ax, 'y');
    // The wait for the second key ends two spacings after the first poll.
    EXPECT_EQ(m.now().count, 1 + 2 * spacing);
    EXPECT_FALSE(m.keyboard().events_to_come());
}

TEST(Keyboard, PollingForAKeyThatNeverComesStalls) {
    pc::Machine m(config("dos"));
    // Half the number of polls below, so the loop must stall before it ends.
    m.set_stall_bound(500);
    EXPECT_THROW(
        for (int i = 0; i < 1000; ++i) key_status(m), pc::Stall);
}

} // namespace
