// A real terminal device as a UART's byte source, driven through a
// pseudo-terminal pair: the test writes the scanner's bytes to the master
// side, the source reads the slave side.
#include "platform/pc/uart_terminal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/serial/pty_pair.hpp"

namespace {

using pc::LineByte;
using pc::UartTerminal;
using test::PtyPair;

// These are the bit positions of the UART's line status register, which the decoder's error bits
// share.
constexpr uint8_t framing = 0x08;
constexpr uint8_t parity = 0x04;

// With PARMRK the terminal driver sends a real FFh as FF FF and a bad byte X as FF 00 X. The mark
// does not say which error it was, so the caller passes the bits to report. FF 00 00 is the
// exception: it comes out as a break with framing | 10h, even though parity was passed. FFh
// followed by anything else is no mark, and both bytes pass through unchanged.
TEST(LineMarks, UndoesTheLineDisciplinesMarking) {
    struct Case {
        std::vector<uint8_t> in;
        uint8_t error_bits;
        std::vector<LineByte> out;
    } cases[] = {
        {{'A', 'B'}, parity, {{'A', 0}, {'B', 0}}},
        {{0xFF, 0xFF}, parity, {{0xFF, 0}}},
        {{0xFF, 0x00, 'X', 'Y'}, parity, {{'X', parity}, {'Y', 0}}},
        {{0xFF, 0x00, 'X'}, framing, {{'X', framing}}},
        {{0xFF, 0x00, 0x00}, parity, {{0x00, framing | 0x10}}},  // a break
        {{0xFF, 0x00, 0xFF}, parity, {{0xFF, parity}}},
        {{0xFF, 'A'}, parity, {{0xFF, 0}, {'A', 0}}},
    };
    for (const auto& c : cases) {
        pc::LineMarkDecoder d;
        std::vector<LineByte> out;
        d.decode(c.in.data(), c.in.size(), c.error_bits, out);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
    }
}

TEST(LineMarks, AMarkSplitBetweenReadsIsCarriedOver) {
    const uint8_t whole[] = {'A', 0xFF, 0x00, 'B', 0xFF, 0xFF, 'C'};
    // Each cut from 0 to 7 splits the same seven bytes over two calls, so the decoder has to
    // remember a half-read mark. Cut 2 ends the first call after FF, cut 3 after FF 00, and cuts 0
    // and 7 make one of the calls empty. The result must be the same four bytes each time, with
    // only B marked as bad.
    for (std::size_t cut = 0; cut <= sizeof whole; ++cut) {
        pc::LineMarkDecoder d;
        std::vector<LineByte> out;
        d.decode(whole, cut, parity, out);
        d.decode(whole + cut, sizeof whole - cut, parity, out);
        EXPECT_EQ(out, (std::vector<LineByte>{{'A', 0}, {'B', parity}, {0xFF, 0}, {'C', 0}})) << cut;
    }
}

TEST(UartTerminal, OpeningWhatIsNoTerminalIsAnError) {
    std::string error;
    EXPECT_EQ(UartTerminal::open("/nonexistent/ttyUSB9", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/ttyUSB9"), std::string::npos);
    EXPECT_FALSE(UartTerminal::is_terminal("/nonexistent/ttyUSB9"));

    // Unlike the missing path above, this file exists and can be opened, so the refusal has to
    // come from the terminal check.
    std::string file = ::testing::TempDir() + "uart_terminal_plain_file";
    std::ofstream(file) << "AB\n";
    error.clear();
    EXPECT_EQ(UartTerminal::open(file, error), nullptr);
    EXPECT_NE(error.find("not a terminal"), std::string::npos);
    EXPECT_FALSE(UartTerminal::is_terminal(file));
    // A character device is not enough: /dev/null is one, but it has no terminal settings.
    EXPECT_FALSE(UartTerminal::is_terminal("/dev/null"));
    std::remove(file.c_str());
}

TEST(UartTerminal, ReceivesTheBytesAsTheySentThem) {
    PtyPair pty;
    EXPECT_TRUE(UartTerminal::is_terminal(pty.slave_path));
    std::string error;
    auto device = UartTerminal::open(pty.slave_path, error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_TRUE(device->receive().empty());

    // CR stays CR, FFh arrives once, control characters are not taken as
    // signals or flow control, and nothing is echoed back.
    std::string sent = std::string("\x02" "AB\r\n\xFF\x00" "C\x03\x11\x13\x7F", 12);
    // The explicit length of 12 keeps the NUL in the middle, where a plain literal would end the
    // string.
    pty.send(sent);
    std::vector<LineByte> got;
    // Bytes may arrive over several reads. The limit on passes makes a lost byte fail the
    // comparison below instead of hanging the test.
    for (int i = 0; i < 4000 && got.size() < sent.size(); ++i) {
        auto more = device->receive();
        got.insert(got.end(), more.begin(), more.end());
        if (more.empty()) device->idle_wait();
    }
    std::vector<LineByte> want;
    for (char c : sent) want.push_back({static_cast<uint8_t>(c), 0});
    EXPECT_EQ(got, want);
    // If the slave side still had echo on, the bytes sent would come back here.
    EXPECT_EQ(pty.drain_master(), "");
}

// Bits 7-5 select the speed, bits 4-3 the parity, bit 2 the second stop bit and bits 1-0 the word
// length. EAh is 111 01 0 10: speed code 7 is 9600, parity 01 is odd, there is one stop bit, and
// length code 2 is 7 bits.
TEST(UartTerminal, TheBiosParameterByteInTerminalSettings) {
    struct Case {
        uint8_t parameter;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity_flags;  // PARENB, PARODD
        bool two_stop_bits;
    } cases[] = {
        {0x87, B1200, CS8, 0, true},                 // 4, 0, 1, 3
        {0x20, B150, CS5, 0, false},
        {0x00, B110, CS5, 0, false},
        {0x7F, B600, CS8, PARENB, true},             // even parity
        {0xEA, B9600, CS7, PARENB | PARODD, false},  // 7, 1, 0, 2
        {0xD1, B4800, CS6, 0, false},                // parity code 10 is none
    };
    for (const auto& c : cases) {
        termios t{};
        // Parity and both stop bits start switched on, so a case that expects none shows that old
        // flags are cleared and not just left unset.
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CREAD | CLOCAL;
        t.c_iflag = INPCK | PARMRK;
        pc::apply_bios_parameter(t, c.parameter);
        EXPECT_EQ(cfgetispeed(&t), c.speed) << int(c.parameter);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << int(c.parameter);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << int(c.parameter);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity_flags) << int(c.parameter);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits) << int(c.parameter);
        // The receiver enable, the modem-line setting and the input marking are not part of the
        // parameter byte and have to survive it.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
        EXPECT_EQ(t.c_iflag, INPCK | PARMRK);
    }
}

TEST(UartTerminal, TheBiosParameterByteReachesTheDevice) {
    // A pseudo-terminal keeps the speed and stop bits it is given (it has no
    // use for word length and parity and always reports 8 bits, none).
    PtyPair pty;
    std::string error;
    auto device = UartTerminal::open(pty.slave_path, error);
    ASSERT_NE(device, nullptr) << error;
    ASSERT_TRUE(device->configure(0x87));
    termios t = pty.slave_attributes();
    EXPECT_EQ(cfgetispeed(&t), B1200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // The decoder relies on the driver's marks, so setting the line up must not switch them off.
    EXPECT_TRUE(t.c_iflag & PARMRK);
    // E3h is 111 00 0 11: 9600 with one stop bit, so the second stop bit set by 87h has to go away
    // again.
    ASSERT_TRUE(device->configure(0xE3));
    t = pty.slave_attributes();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
}

TEST(UartTerminal, TheDeviceGetsItsSettingsBackWhenClosed) {
    PtyPair pty;
    termios before = pty.slave_attributes();
    // Echo has to be on beforehand, or finding it off while the device is open would prove
    // nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);
    {
        std::string error;
        auto device = UartTerminal::open(pty.slave_path, error);
        ASSERT_NE(device, nullptr) << error;
        device->configure(0xEA);
        EXPECT_FALSE(pty.slave_attributes().c_lflag & ECHO);
    }
    // The device object has been destroyed at the end of the block above. The pair's own slave
    // descriptor is still open, so the restored settings can be read through it.
    termios after = pty.slave_attributes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(UartTerminal, AHungUpDeviceJustHasNothingToGive) {
    PtyPair pty;
    std::string error;
    auto device = UartTerminal::open(pty.slave_path, error);
    ASSERT_NE(device, nullptr) << error;
    pty.close_master();
    // A hang-up is permanent, so repeated passes check that the wait still returns and that
    // reading keeps giving an empty result rather than an error.
    for (int i = 0; i < 3; ++i) {
        device->idle_wait();
        EXPECT_TRUE(device->receive().empty());
    }
}

} // namespace
