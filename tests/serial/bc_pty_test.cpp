// BC1 on a real terminal device: a pseudo-terminal pair stands for the
// scanner on a USB serial adapter, the test writes its bytes to the master.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <termios.h>

#include "platform/pc/uart_terminal.hpp"
#include "tests/serial/pty_pair.hpp"
#include "tests/serial/serial_rig.hpp"

namespace {

using namespace test;
using runtime::Value;

class PtyReader : public ::testing::TestWithParam<std::string> {
protected:
    PtyReader() { rig.uart(1).attach(pc::open_terminal_source("COM1", pty.slave_path)); }
    void TearDown() override { EXPECT_LEDGER_CLEAN(rig.h); }

    PtyPair pty;
    SerialRig rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Modes, PtyReader, ::testing::Values("dos", "extender"));

TEST_P(PtyReader, SetsTheLineUpAndReadsALine) {
    EXPECT_EQ(rig.call("BC1", {Value{}, num(4), arr({num(4), num(0), num(1), num(3)})}), Value{});
    termios t = pty.slave_attributes();
    EXPECT_EQ(cfgetispeed(&t), B1200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    pty.send("\x02" "8594001234567\r\n" "\x02" "\xC1\xFF" "B\r\n");
    EXPECT_EQ(rig.call("BC1", command(1)), str("8594001234567"));
    EXPECT_EQ(rig.call("BC1", command(1)), str("A\x7F" "B"));
    // Nothing more comes: the byte read times out.
    EXPECT_EQ(rig.call("BC1", command(1)), str("*"));
    pty.send("\xC1");
    EXPECT_EQ(rig.call("BC1", command(3)), num(0xC1));
}

TEST_P(PtyReader, WaitsForTheNextScan) {
    // Anything there before the wait is drained: the scanner sends its code
    // again and again until the wait has taken one.
    pty.send("\x02" "STALE\r\n");
    std::atomic<bool> done{false};
    std::thread scanner([&] {
        for (int i = 0; i < 500 && !done; ++i) {
            pty.send("\x02" "4006381333931\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Value got = rig.call("BC1", command(5));
    done = true;
    scanner.join();
    EXPECT_EQ(got, str("4006381333931"));
}

TEST_P(PtyReader, AKeyEndsTheWait) {
    rig.key(0x1C0D, 100);
    EXPECT_EQ(rig.call("BC1", command(5)), str("@"));
}

TEST_P(PtyReader, AHungUpDeviceStopsAWaitThatCanNeverEnd) {
    pty.close_master();
    rig.h.machine->set_stall_bound(200);
    EXPECT_THROW(rig.call("BC1", command(5)), pc::Stall);
}

} // namespace
