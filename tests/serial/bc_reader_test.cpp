// BC1 and BC2: line framing, byte reads and their time-out, line errors, the
// command table with the port present and absent, the wait for a line or a
// key, and the port set-up; in real and in protected mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "serial/bc_port_block.hpp"
#include "tests/serial/serial_rig.hpp"
#include "xbase/host.hpp"

namespace {

using namespace test;
using runtime::Value;
using serial::line_status::framing_error;
using serial::line_status::overrun_error;
using serial::line_status::parity_error;

std::string chars(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

// The caller reads the key that made command 5 give "@".
void take_key(SerialRig& rig) {
    rig.h.call(+[] {
        xbase::cpu().ax = 0;
        xbase::interrupt(serial::keyboard_bios_interrupt);
    });
}

class Reader : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { EXPECT_LEDGER_CLEAN(rig.h); }
    SerialRig rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Modes, Reader, ::testing::Values("dos", "extender"));

TEST_P(Reader, LineFraming) {
    struct Case {
        std::string bytes;  // what the device sends; nothing more follows
        std::string reply;
    } cases[] = {
        {"\x02" "AB\r\n", "AB"},
        {"\n", ""},
        {"\x03", ""},
        {"\r\r\n", ""},
        {"\x02\x02" "A\r" "B\x03", "AB"},
        {"AB\n" "CD\n", "AB"},                         // the rest waits for the next read
        {chars(32) + "\n", chars(32)},
        {chars(33) + "\n", "*"},
        {chars(33) + "\r", "*"},                       // even a skipped byte comes too late
        {chars(33), "*"},                              // then silence: the time-out
        {"AB", "*"},                                   // silence before the terminator
        {std::string("A\0B\n", 4), "*"},
        {"A\x80" "B\n", "*"},
        {"\xC1\xC2\n", "AB"},                          // bit 7 cleared before storing
        {"\x8D" "A\x8A", "A"},                         // 8Dh skipped like CR, 8Ah ends like LF
        {"\x82" "A\x83", "A"},
        {"\x01\x7F\x1B" "A\n", "\x01\x7F\x1B" "A"},    // other control bytes are kept
    };
    for (const auto& c : cases) {
        SerialRig r{GetParam()};
        r.send(1, c.bytes);
        EXPECT_EQ(r.call("BC1", command(1)), str(c.reply)) << testing::PrintToString(c.bytes);
        EXPECT_LEDGER_CLEAN(r.h);
    }
}

TEST_P(Reader, ALineWithAnErrorGivesTheNoLineCode) {
    rig.send(1, "AB");
    rig.send(1, "C\n", 2, parity_error);
    EXPECT_EQ(rig.call("BC1", command(1)), str("*"));
}

TEST_P(Reader, AByteReadTimesOutAfter512Polls) {
    // Each poll is one port read, one tick.
    pc::Tick start = rig.now();
    EXPECT_EQ(rig.call("BC1", command(3)), num(0));
    EXPECT_EQ(rig.ticks_since(start), 512u);
    start = rig.now();
    EXPECT_EQ(rig.call("BC1", command(1)), str("*"));
    EXPECT_EQ(rig.ticks_since(start), 512u);
    EXPECT_EQ(rig.uart(1).receive_buffer_reads(), 0u);
}

TEST_P(Reader, TheLastOfThe512PollsStillTakesAByte) {
    // Every port read is one tick, so the n-th poll sees what arrived n ticks on.
    rig.send_byte(1, 0xC1, 512);
    EXPECT_EQ(rig.call("BC1", command(3)), num(0xC1));
    rig.send_byte(1, 0x41, 513);
    EXPECT_EQ(rig.call("BC1", command(3)), num(0));
    EXPECT_EQ(rig.uart(1).queued(), 1u);
}

TEST_P(Reader, ALineErrorLeavesTheByteInTheReceiveBuffer) {
    for (uint8_t error : {overrun_error, parity_error, framing_error}) {
        SerialRig r{GetParam()};
        r.send_byte(1, 0xC1, 0, error);
        pc::Tick start = r.now();
        EXPECT_EQ(r.call("BC1", command(3)), num(0));
        EXPECT_EQ(r.ticks_since(start), 1u);  // one status read, no buffer read
        EXPECT_EQ(r.uart(1).receive_buffer_reads(), 0u);
        ASSERT_EQ(r.uart(1).queued(), 1u);
        // The UART cleared the error when its status was read; the byte is
        // still there for the next read.
        EXPECT_EQ(r.call("BC1", command(3)), num(0xC1));
        EXPECT_LEDGER_CLEAN(r.h);
    }
}

TEST_P(Reader, ABreakAloneIsNotLookedAt) {
    rig.send_byte(1, 0xC1, 0, pc::line_status::break_interrupt);
    EXPECT_EQ(rig.call("BC1", command(3)), num(0xC1));
}

TEST_P(Reader, ReadByteGivesAllEightBitsAndDataWaitingLeavesTheByte) {
    rig.send_byte(1, 0xC1, 0);
    EXPECT_EQ(rig.call("BC1", command(2)), yes());
    EXPECT_EQ(rig.uart(1).receive_buffer_reads(), 0u);
    EXPECT_EQ(rig.call("BC1", command(3)), num(193));
    EXPECT_EQ(rig.call("BC1", command(2)), no());
}

TEST_P(Reader, CommandsCountOnlyTheirLow8Bits) {
    rig.send(1, "\x02" "AB\n");
    EXPECT_EQ(rig.call("BC1"), num(0x3F8));
    EXPECT_EQ(rig.call("BC1", command(256)), num(0x3F8));
    EXPECT_EQ(rig.call("BC1", command(str("5"))), num(0x3F8));  // not numeric: 0
    EXPECT_EQ(rig.call("BC1", command(real(2.9))), yes());
    EXPECT_EQ(rig.call("BC1", command(-1)), Value{});
    rig.send(1, "CD\n", 100);
    EXPECT_EQ(rig.call("BC1", command(261)), str("CD"));  // drains "AB", then waits
}

TEST_P(Reader, CommandsAbove5DoNothing) {
    rig.send(1, "AB\n");
    pc::Tick start = rig.now();
    for (int c = 6; c <= 255; ++c) {
        EXPECT_EQ(rig.call("BC1", command(c)), Value{}) << c;
        EXPECT_EQ(rig.call("BC2", command(c)), Value{}) << c;
    }
    for (int c : {262, 511, -2, -250}) EXPECT_EQ(rig.call("BC1", command(c)), Value{}) << c;
    EXPECT_EQ(rig.ticks_since(start), 0u);  // no port read, no BIOS call
    EXPECT_TRUE(rig.interrupts().empty());
    EXPECT_EQ(rig.uart(1).queued(), 3u);
}

TEST_P(Reader, CommandsAbove5DoNothingOnAnAbsentPortEither) {
    SerialRig r{GetParam(), Com1::absent};
    for (int c = 6; c <= 255; ++c) EXPECT_EQ(r.call("BC1", command(c)), Value{}) << c;
    EXPECT_EQ(r.now(), pc::Tick{});
    EXPECT_TRUE(r.interrupts().empty());
}

TEST_P(Reader, AnAbsentPortTouchesNoHardware) {
    SerialRig r{GetParam(), Com1::absent};
    EXPECT_EQ(r.call("BC1"), num(0));
    EXPECT_EQ(r.call("BC1", command(1)), Value{});
    EXPECT_EQ(r.call("BC1", command(2)), Value{});
    EXPECT_EQ(r.call("BC1", command(3)), Value{});
    EXPECT_EQ(r.call("BC1", {Value{}, num(4), arr({num(4), num(0), num(1), num(3)})}), Value{});
    EXPECT_EQ(r.now(), pc::Tick{});  // no port read, no BIOS call
    EXPECT_TRUE(r.interrupts().empty());
    // Command 5 only waits for a key, and leaves it for the caller.
    r.key(0x1C0D, 40);
    EXPECT_EQ(r.call("BC1", command(5)), str("@"));
    EXPECT_GE(r.now(), pc::Tick{40});
    EXPECT_EQ(r.keyboard().waiting(), 1u);
    for (const auto& i : r.interrupts()) EXPECT_EQ(i.number, serial::keyboard_bios_interrupt);
    EXPECT_LEDGER_CLEAN(r.h);
}

TEST_P(Reader, WaitDrainsWhatWasThereAndReadsTheNextLine) {
    rig.send(1, "OLD\n");
    rig.send(1, "\x02" "NEW\r\n", 100);
    EXPECT_EQ(rig.call("BC1", command(5)), str("NEW"));
    EXPECT_EQ(rig.uart(1).queued(), 0u);
}

TEST_P(Reader, WaitDrainsEvenABadLine) {
    rig.send(1, chars(40));
    rig.send(1, "X\n", 200);
    EXPECT_EQ(rig.call("BC1", command(5)), str("X"));
}

TEST_P(Reader, WaitAsksTheKeyboardBeforeTheLine) {
    // The drain finds nothing at its first poll; a key and a byte are both
    // there on the next pass, and the key wins.
    rig.send(1, "AB\n", 2);
    rig.key(0x011B, 2);
    EXPECT_EQ(rig.call("BC1", command(5)), str("@"));
    EXPECT_EQ(rig.keyboard().waiting(), 1u);
    EXPECT_EQ(rig.uart(1).receive_buffer_reads(), 0u);
    // With the key taken, the next wait drains that line and reads a new one.
    take_key(rig);
    rig.send(1, "CD\n", 50);
    EXPECT_EQ(rig.call("BC1", command(5)), str("CD"));
}

TEST_P(Reader, AKeyDoesNotCutALineShort) {
    rig.send(1, "AB", 10);
    rig.key(0x011B, 12);
    rig.send(1, "C\n", 100);
    EXPECT_EQ(rig.call("BC1", command(5)), str("ABC"));
    EXPECT_EQ(rig.keyboard().waiting(), 1u);
}

TEST_P(Reader, WaitEndsWithTheNoLineCodeOnAnError) {
    rig.send(1, "A", 10);
    rig.send(1, "B\n", 11, framing_error);
    EXPECT_EQ(rig.call("BC1", command(5)), str("*"));
}

TEST_P(Reader, SetUpBuildsTheBiosParameterByte) {
    struct Case {
        std::vector<runtime::Arg> args;
        uint16_t parameter;
    } cases[] = {
        {{Value{}, num(4), arr({num(4), num(0), num(1), num(3)})}, 0x87},
        {{Value{}, num(4), arr({num(9), num(0), num(0), num(0)})}, 0x20},
        {{Value{}, num(4)}, 0x00},
        {{Value{}, num(4), num(3)}, 0x7F},
        {{Value{}, num(4), arr({num(4)})}, 0x80},                         // missing elements are 0
        {{Value{}, num(4), arr({num(7), str("3"), num(1), num(2)})}, 0xE6},  // so is a string
        {{Value{}, num(260), arr({num(-1), num(-1), num(-1), num(-1)})}, 0xFF},
    };
    for (auto& c : cases) {
        SerialRig r{GetParam()};
        EXPECT_EQ(r.call("BC1", c.args), Value{});
        EXPECT_EQ(r.call("BC2", c.args), Value{});
        auto calls = r.serial_bios_calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::make_pair(c.parameter, uint16_t{0}));
        EXPECT_EQ(calls[1], std::make_pair(c.parameter, uint16_t{1}));
        EXPECT_EQ(r.uart(1).parameter_byte(), c.parameter);
        EXPECT_EQ(r.uart(2).parameter_byte(), c.parameter);
        EXPECT_LEDGER_CLEAN(r.h);
    }
}

TEST_P(Reader, BC1AndBC2KeepTheirPortsApart) {
    rig.send(1, "ONE\n");
    rig.send(2, "TWO\n");
    EXPECT_EQ(rig.call("BC2"), num(0x2F8));
    EXPECT_EQ(rig.call("BC1"), num(0x3F8));
    EXPECT_EQ(rig.call("BC2", command(1)), str("TWO"));
    EXPECT_EQ(rig.uart(2).queued(), 0u);
    EXPECT_EQ(rig.uart(1).queued(), 4u);

    serial::bc_port_block two = rig.block(2);
    EXPECT_EQ(two.port_index.get(), 1);
    EXPECT_EQ(two.port_base.get(), 0x2F8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(two.reply.data())), "TWO");

    // BC1's commands leave BC2's block as it was.
    EXPECT_EQ(rig.call("BC1", command(1)), str("ONE"));
    EXPECT_EQ(rig.call("BC1", command(3)), num(0));
    rig.key(0x011B);
    EXPECT_EQ(rig.call("BC1", command(5)), str("@"));
    serial::bc_port_block after = rig.block(2);
    EXPECT_EQ(std::memcmp(&after, &two, sizeof after), 0);
    EXPECT_EQ(rig.block(1).port_index.get(), 0);
}

TEST_P(Reader, ThePortBlockAsTheProgramLoadsItAndAfterALine) {
    serial::bc_port_block loaded = rig.block(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.reply.data())), std::string(33, '*'));
    EXPECT_EQ(loaded.port_base.get(), 0);
    EXPECT_EQ(loaded.polls_left.get(), 0);

    rig.send(1, chars(33) + "\n");
    EXPECT_EQ(rig.call("BC1", command(1)), str("*"));
    serial::bc_port_block b = rig.block(1);
    // Only the code and its NUL overwrite the characters that were stored.
    EXPECT_EQ(b.reply[0], '*');
    EXPECT_EQ(b.reply[1], 0);
    EXPECT_EQ(b.reply[2], 'C');
    EXPECT_EQ(b.reply[32], chars(33)[32]);
    EXPECT_EQ(b.reply[33], 0);
    EXPECT_EQ(b.port_base.get(), 0x3F8);
    EXPECT_EQ(b.saved_data_segment.get(), rig.h.machine->program_data_segment());
    EXPECT_EQ(b.polls_left.get(), 512);  // the 34th byte came at the first poll
}

} // namespace
