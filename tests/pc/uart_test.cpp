// The 8250 UARTs against the timing of their receive queues, the serial BIOS
// initialise call, absent ports and bytes fed from a host file.
#include "platform/pc/uart.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/pc/bios_data.hpp"
#include "platform/pc/serial_bios.hpp"
#include "tests/pc/pc_support.hpp"

namespace {

using pc::Tick;
using pctest::before_tick;
using pctest::config;
namespace ls = pc::line_status;

// Drives the COM1 and COM2 models through port reads and INT 14h calls, with every expectation
// tied to the machine's tick count. One port read takes one tick, so the order and number of reads
// in a test are part of its timing. Bytes come either from receive_at, which queues a byte for a
// given tick, or from a host file named in the configuration. before_tick moves the clock so that
// the next port read falls on the tick given. Reads change state: the line status read clears
// errors, and the data read takes the waiting byte.
constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t lsr = com1 + 5;
// The full status of a port with nothing received. The tests compare for equality, so a stray
// error or data bit fails them as well.
constexpr uint8_t idle = ls::transmit_holding_empty | ls::transmitter_empty;

TEST(Uart, DataReadyFromTheArrivalTickUntilTheReceiveBufferIsRead) {
    pc::Machine m(config("dos"));
    m.serial_port(0)->receive_at(Tick{20}, 'A');
    before_tick(m, 19);
    // This read happens on tick 19 and the next one on tick 20, so adding a read here would shift
    // the arrival check.
    EXPECT_EQ(m.port_in(lsr), idle);
    EXPECT_EQ(m.now().count, 19u);
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready); // tick 20
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready); // stays while unread
    EXPECT_EQ(m.port_in(com1), 'A');
    EXPECT_EQ(m.port_in(lsr), idle);
    EXPECT_EQ(m.port_in(com1), 'A'); // the latch keeps the last byte
    // The data port was read twice, yet the count is 1: the second read found no new byte and is
    // not counted.
    EXPECT_EQ(m.serial_port(0)->receive_buffer_reads(), 1u);
}

TEST(Uart, LineErrorsShowWithTheirByteAndAReadOfTheRegisterClearsThem) {
    pc::Machine m(config("dos"));
    pc::Uart& u = *m.serial_port(0);
    u.receive_at(Tick{10}, 'A');
    // Both bytes are due on tick 10, so B waits behind A. Its framing error must not show in the
    // status until A has been read.
    u.receive_at(Tick{10}, 'B', ls::framing_error);
    u.receive_at(Tick{30}, 'C', ls::overrun_error | ls::parity_error);
    before_tick(m, 10);
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready);
    EXPECT_EQ(m.port_in(com1), 'A');
    // B was already there: it takes the receive buffer and brings its error.
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready | ls::framing_error);
    // The read before this one cleared the framing error, but B itself still waits, so data_ready
    // stays.
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready);
    EXPECT_EQ(m.port_in(com1), 'B');
    before_tick(m, 29);
    // Tick 29, one before C is due; the next read, on tick 30, sees the byte and both its errors
    // together.
    EXPECT_EQ(m.port_in(lsr), idle);
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready | ls::overrun_error | ls::parity_error);
    EXPECT_EQ(m.port_in(com1), 'C');
    EXPECT_EQ(m.port_in(lsr), idle);
}

TEST(Uart, AnErrorClearedBeforeTheBufferIsReadDoesNotComeBack) {
    pc::Machine m(config("dos"));
    m.serial_port(0)->receive_at(Tick{1}, 'X', ls::framing_error);
    // This status read already consumes the error. Taking the byte afterwards must not raise it
    // again.
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready | ls::framing_error);
    EXPECT_EQ(m.port_in(com1), 'X');
    EXPECT_EQ(m.port_in(lsr), idle);
}

TEST(Uart, BothPortsAreSeparate) {
    pc::Machine m(config("extender"));
    m.serial_port(1)->receive_at(Tick{0}, 'Z');
    EXPECT_EQ(m.port_in(lsr), idle);
    EXPECT_EQ(m.port_in(0x2F8 + 5), idle | ls::data_ready);
    EXPECT_EQ(m.port_in(0x2F8), 'Z');
}

TEST(Uart, AbsentPortHasNoTableWordAndNoRegisters) {
    pc::MachineConfig c = config("dos");
    c.com1.present = false;
    pc::Machine m(c);
    EXPECT_EQ(m.serial_port(0), nullptr);
    // The absent port leaves a zero in its own slot. COM2 keeps word 1 and does not move down into
    // word 0.
    EXPECT_EQ(m.memory().read16(pc::layout::bios_data + pc::bios_data::com_port_word(0)), 0);
    EXPECT_EQ(m.memory().read16(pc::layout::bios_data + pc::bios_data::com_port_word(1)), 0x2F8);
    // A read of an address where no device answers gives all ones.
    EXPECT_EQ(m.port_in(lsr), 0xFF);
    // The BIOS leaves everything alone for a port the table does not have.
    auto out = pctest::issue(m, 0x14, [](pc::Registers& r) {
        r.ax = 0x0087;
        r.dx = 0;
    });
    EXPECT_EQ(out.ax, 0x0087);
}

TEST(SerialBios, InitialiseProgramsThePortAndAnswersItsStatus) {
    pc::Machine m(config("dos"));
    pc::Uart& u = *m.serial_port(1);
    u.receive_at(Tick{0}, 'Q', ls::parity_error);
    auto out = pctest::issue(m, 0x14, [](pc::Registers& r) {
        r.ax = 0x0087;
        r.dx = 1;
    });
    // 87h is 100 00 1 11 in binary: 1200 baud, no parity, two stop bits, eight data bits. The low
    // five bits, 07h, are what the line control register holds below.
    EXPECT_EQ(u.parameter_byte(), 0x87);
    EXPECT_EQ(u.initialisations(), 1u);
    EXPECT_EQ(m.serial_port(0)->initialisations(), 0u);
    EXPECT_EQ(out.ah(), idle | ls::data_ready | ls::parity_error);
    EXPECT_EQ(out.al(), 0);
    EXPECT_EQ(pc::serial_bios::baud_of(0x87), 1200u);
    // The BIOS's read of the status cleared the error; the byte waits.
    EXPECT_EQ(m.port_in(0x2F8 + 5), idle | ls::data_ready);
    // LCR: 8 data bits, 2 stop bits, no parity.
    EXPECT_EQ(m.port_in(0x2F8 + 3), 0x07);
}

TEST(SerialBios, InitialiseReachesTheBiosFromProtectedMode) {
    pc::Machine m(config("windows"));
    auto out = pctest::issue(m, 0x14, [](pc::Registers& r) {
        r.ax = 0x00E3;
        r.dx = 0;
    });
    // E3h asks for 9600 baud, no parity, one stop bit and eight data bits.
    EXPECT_EQ(m.serial_port(0)->parameter_byte(), 0xE3);
    EXPECT_EQ(out.ah(), idle);
    EXPECT_EQ(out.ds, m.program_data_segment());
}

TEST(FileSource, BytesArriveOneEveryFewTicksFromTheFirstPoll) {
    pctest::TempDir dir;
    auto path = dir.path / "scan.txt";
    // The temporary stream closes at the end of this statement, so both bytes are on disk before
    // the machine is built.
    std::ofstream(path) << "AB";
    pc::MachineConfig c = config("dos");
    c.com1.device_path = path.string();
    pc::Machine m(c);
    before_tick(m, 100);
    EXPECT_EQ(m.port_in(lsr), idle); // the first poll, at tick 100
    const uint64_t spacing = pc::FileSource::spacing_ticks;
    // The spacing counts from the first poll and not from the start of the machine: A is due at
    // 100 + spacing and B at 100 + 2 * spacing.
    before_tick(m, 100 + spacing);
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready);
    EXPECT_EQ(m.port_in(com1), 'A');
    EXPECT_EQ(m.port_in(lsr), idle); // B is not there yet
    before_tick(m, 100 + 2 * spacing);
    EXPECT_EQ(m.port_in(lsr), idle | ls::data_ready);
    EXPECT_EQ(m.port_in(com1), 'B');
    // With the last byte of the file taken, the port expects nothing more.
    EXPECT_FALSE(m.serial_port(0)->events_to_come());
}

TEST(FileSource, AMissingFileIsASettingErrorThatNamesThePort) {
    pc::MachineConfig c = config("dos");
    c.com2.device_path = "/nonexistent/scanner";
    try {
        pc::Machine m(c);
        FAIL() << "built a machine with a missing COM2 device";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("COM2"), std::string::npos) << e.what();
    }
}

TEST(Uart, PollingAPortThatCanNeverReceiveStalls) {
    pc::Machine m(config("dos"));
    // The loop below makes up to 2000 fruitless reads, twice the bound, so the stall must come
    // before it ends.
    m.set_stall_bound(1000);
    EXPECT_THROW(
        for (int i = 0; i < 2000; ++i) m.port_in(lsr), pc::Stall);
}

TEST(Uart, ABytesStillToComeKeepsTheWaitGoing) {
    pc::Machine m(config("dos"));
    // The byte is due fifty times later than this bound. A scheduled arrival must therefore hold
    // off the stall for the whole wait.
    m.set_stall_bound(100);
    m.serial_port(0)->receive_at(Tick{5000}, 'L');
    uint8_t status = 0;
    while (!(status & ls::data_ready)) status = m.port_in(lsr);
    EXPECT_EQ(m.now().count, 5000u);
}

} // namespace
