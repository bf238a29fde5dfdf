// A wait that nothing still to come can end stops with a stall, also when
// another port holds a byte that nobody reads.
#include <gtest/gtest.h>

#include "platform/pc/uart.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;

TEST(WaitForLineOrKey, StallsWhenOnlyTheOtherPortHasAByte) {
    for (auto profile : {"dos", "extender"}) {
        Harness h(profile);
        h.machine->set_stall_bound(5000);
        h.machine->serial_port(1)->receive_at(pc::Tick{0}, 'A');
        EXPECT_THROW(h.call("BC1", {Value{}, num(5)}), pc::Stall) << profile;
    }
}

TEST(WaitForLineOrKey, AByteStillToComeKeepsTheWaitGoing) {
    Harness h("dos");
    h.machine->set_stall_bound(5000);
    h.machine->serial_port(0)->receive_at(h.machine->now() + 40000, 'A');
    h.machine->serial_port(0)->receive_at(h.machine->now() + 40010, '\n');
    EXPECT_EQ(h.call("BC1", {Value{}, num(5)}), str("A"));
    EXPECT_LEDGER_CLEAN(h);
}

} // namespace
