// The extender: interrupts issued in protected mode reach the real-mode
// handlers, with the buffers of DOS 3Fh/40h carried through the transfer
// buffer, and come back with the caller's segments and stack.
#include "platform/pc/extender.hpp"

#include <gtest/gtest.h>

#include "tests/pc/pc_support.hpp"
#include "tests/support/harness.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace {

using pc::MemoryFile;
using pc::Registers;
using pctest::config;
using pctest::issue;

// Raises interrupts from protected mode and checks both ends: what the real-mode handler or DOS
// received, and which registers and bytes the caller gets back. The first test hooks a vector and
// compares the registers on each side. The Reflected tests run DOS reads and writes between
// in-memory files and a buffer in extended memory, which lies inside a wider guard area so that
// stray bytes show. The rest run a whole copy loop through the harness and cover the interrupts
// that the host or a test answers itself.
TEST(Extender, ReflectsToTheRealModeHandlerAndGivesBackTheCallersSegments) {
    pc::Machine m(config("windows"));
    Registers seen;
    bool seen_real = false;
    m.hook_vector(0x61, 0x0C00, [&](pc::Machine& mm) {
        seen = mm.regs();
        seen_real = !mm.in_protected_mode();
        Registers& r = mm.regs();
        // General registers and carry are results and must reach the caller. The two segments are
        // real-mode values that mean nothing as selectors, so the caller must get its own back.
        r.ax = 0x1111;
        r.si = 0x2222;
        r.ds = 0x3333;
        r.es = 0x4444;
        r.set_carry(true);
        return pc::Return::iret_keep_status;
    });
    Registers before = m.regs();
    auto out = issue(m, 0x61, [](Registers& r) {
        r.ax = 0xAAAA;
        r.bx = 0xBBBB;
        r.cx = 0xCCCC;
        r.dx = 0xDDDD;
        r.si = 0x5151;
        r.di = 0xD1D1;
        r.bp = 0xB0B0;
    });
    EXPECT_TRUE(seen_real);
    EXPECT_EQ(seen.ax, 0xAAAA);
    EXPECT_EQ(seen.bx, 0xBBBB);
    EXPECT_EQ(seen.cx, 0xCCCC);
    EXPECT_EQ(seen.dx, 0xDDDD);
    EXPECT_EQ(seen.si, 0x5151);
    EXPECT_EQ(seen.di, 0xD1D1);
    EXPECT_EQ(seen.bp, 0xB0B0);
    EXPECT_EQ(seen.ss, pc::map::host_stack_segment);

    EXPECT_TRUE(m.in_protected_mode());
    EXPECT_EQ(out.ax, 0x1111);
    EXPECT_EQ(out.si, 0x2222);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ds, before.ds);
    EXPECT_EQ(out.es, before.es);
    EXPECT_EQ(out.ss, before.ss);
    EXPECT_EQ(out.sp, before.sp);
    EXPECT_EQ(out.cs, before.cs);
    // The handler's carry comes through, but the I/O privilege level in the same word must be the
    // caller's.
    EXPECT_EQ(out.flags & pc::flag::iopl_mask, before.flags & pc::flag::iopl_mask);
    ASSERT_EQ(m.interrupt_log().size(), 1u);
    EXPECT_EQ(m.interrupt_log()[0].road, pc::InterruptRecord::Road::protected_);
}

struct Reflected : ::testing::Test {
    Reflected() : m(config("extender")) {
        // Two selectors on the same memory: `buffer` admits only its 64 bytes, while `guard`
        // starts 8 bytes earlier and spans 8 + 64 + 8 = 80. The guard can therefore show bytes
        // that the buffer's own limit hides.
        buffer = pctest::extended_buffer(m, 0x1000, 64);
        guard = pctest::extended_buffer(m, 0x1000 - 8, 80); // the buffer and 8 bytes on each side
        auto g = m.bytes(guard, 80);
        std::fill(g.begin(), g.end(), uint8_t{0xEE});
    }
    // Loads the registers as DOS takes them: function in AH with AL zero, handle in BX, count in
    // CX, buffer at DS:DX. DS is left on the buffer afterwards.
    Registers transfer(uint8_t ah, uint16_t handle, uint16_t count, pc::FarPtr at) {
        return issue(m, 0x21, [&](Registers& r) {
            r.ax = static_cast<uint16_t>(ah << 8);
            r.bx = handle;
            r.cx = count;
            r.ds = at.segment;
            r.dx = at.offset;
        });
    }
    std::string around() { return pctest::get_bytes(m, guard, 80); }
    pc::Machine m;
    pc::FarPtr buffer, guard;
};

TEST_F(Reflected, ReadCopiesBackWhatDosReadAndNoMore) {
    auto file = std::make_shared<MemoryFile>("0123456789");
    uint16_t h = m.dos().open_file(file, pc::Access::read);
    Registers before = m.regs();
    auto out = transfer(0x3F, h, 64, buffer);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax, 10);
    // DX is still the caller's offset, not that of the buffer the host passed to DOS.
    EXPECT_EQ(out.dx, 0);
    EXPECT_EQ(out.ds, buffer.segment);
    EXPECT_EQ(out.ss, before.ss);
    // 64 bytes were asked for and 10 read, so the other 54 of the buffer and the 8 behind it keep
    // the fill: 62 in all.
    EXPECT_EQ(around(), std::string(8, '\xEE') + "0123456789" + std::string(62, '\xEE'));
}

TEST_F(Reflected, WriteCarriesTheCallersBytesToDos) {
    auto file = std::make_shared<MemoryFile>();
    uint16_t h = m.dos().open_file(file, pc::Access::write);
    pctest::put_bytes(m, buffer + 4, "payload");
    auto out = transfer(0x40, h, 7, buffer + 4);
    EXPECT_FALSE(out.carry());
    EXPECT_EQ(out.ax, 7);
    EXPECT_EQ(out.dx, 4);
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), "payload");
    // A write of no bytes still reaches DOS and cuts the file there.
    issue(m, 0x21, [&](Registers& r) {
        // Seeks to offset 3 from the start of the file, so the empty write that follows leaves 3
        // of the 7 bytes.
        r.ax = 0x4200;
        r.bx = h;
        r.cx = 0;
        r.dx = 3;
    });
    EXPECT_FALSE(transfer(0x40, h, 0, buffer).carry());
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), "pay");
}

TEST_F(Reflected, ErrorsComeBackUnchangedAndLeaveTheBuffer) {
    auto file = std::make_shared<MemoryFile>("data");
    file->read_failure = MemoryFile::Failure{pc::dos_error::read_fault, 0};
    uint16_t h = m.dos().open_file(file, pc::Access::read);
    auto out = transfer(0x3F, h, 4, buffer);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ax, pc::dos_error::read_fault);
    // A failed read copies nothing back, so all 80 bytes still hold the fill.
    EXPECT_EQ(around(), std::string(80, '\xEE'));
    // No file was opened as handle 17, so the error is that of DOS itself.
    auto bad = transfer(0x40, 17, 4, buffer);
    EXPECT_TRUE(bad.carry());
    EXPECT_EQ(bad.ax, pc::dos_error::invalid_handle);
}

TEST_F(Reflected, ABufferPastItsSelectorFaultsBeforeDosIsCalled) {
    // The file is longer than the request, so the only thing too short is the buffer: 65 bytes
    // asked of a 64-byte selector.
    auto file = std::make_shared<MemoryFile>(std::string(100, 'x'));
    uint16_t h = m.dos().open_file(file, pc::Access::read);
    EXPECT_THROW(transfer(0x3F, h, 65, buffer), pc::Fault);
    // The fault must come before any effect: DOS has read nothing, the file position is unmoved
    // and the machine has not been left in real mode.
    EXPECT_TRUE(file->reads.empty());
    EXPECT_EQ(m.dos().position(h), 0u);
    EXPECT_TRUE(m.in_protected_mode());
}

// The handle copy's loop as a native runs it: a fixed-memory buffer of the
// largest block, a DOS read and a DOS write per block.
TEST(Extender, LargestFixedBlockGoesThroughTheTransferBuffer) {
    test::Harness h("os2");
    // Three full blocks and a short one of 100 bytes, which ends the loop.
    std::string data(3 * 64504 + 100, '\0');
    // The pattern repeats every 256 bytes and a block is 248 more than a multiple of that, so the
    // blocks start at different points of it and a swapped or repeated block would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    auto source = std::make_shared<MemoryFile>(data);
    auto target = std::make_shared<MemoryFile>();
    // Static because the routine is passed as a plain function pointer, which cannot capture
    // locals.
    static uint16_t in, out;
    in = h.machine->dos().open_file(source, pc::Access::read);
    out = h.machine->dos().open_file(target, pc::Access::write);
    h.call(+[] {
        using namespace xbase;
        FarPtr block = _xgrab(64504);
        // DS is pointed at the block for the whole loop and must be the program's own again before
        // _xfree runs.
        uint16_t saved_ds = cpu().ds;
        for (;;) {
            cpu().ax = 0x3F00;
            cpu().bx = in;
            cpu().cx = 64504;
            cpu().ds = block.segment;
            cpu().dx = block.offset;
            interrupt(0x21);
            // Saved at once, since the write's function number goes into AX next. DS:DX still
            // points at the block from the read.
            uint16_t got = cpu().ax;
            cpu().ax = 0x4000;
            cpu().bx = out;
            cpu().cx = got;
            interrupt(0x21);
            // A short read means the end of the file; a length that is a multiple of the block
            // would take one more round with a count of 0.
            if (got < 64504) break;
        }
        cpu().ds = saved_ds;
        _xfree(block);
    });
    EXPECT_EQ(target->bytes, source->bytes);
    // The list holds the bytes read, not those asked for, and shows each block going through in a
    // single DOS read.
    EXPECT_EQ(source->reads, (std::vector<uint32_t>{64504, 64504, 64504, 100}));
    EXPECT_LEDGER_CLEAN(h);
}

TEST(Extender, TheCpuModeQueryIsAnsweredByTheHost) {
    for (const char* profile : {"extender", "windows", "os2"}) {
        pc::Machine m(config(profile));
        auto out = issue(m, 0x2F, [](Registers& r) { r.ax = 0x1686; });
        EXPECT_EQ(out.ax, 0) << profile;
        // The query is counted even though the host answers it.
        EXPECT_EQ(m.multiplex().requests(0x1686), 1u);
    }
}

TEST(Extender, ATestMayServeProtectedModeInterruptsItself) {
    pc::Machine m(config("extender"));
    std::vector<uint8_t> numbers;
    // The function given here receives the interrupt's number in place of the extender's own
    // handling, so 21h is recorded and no DOS call is needed.
    m.set_protected_interrupt([&](pc::Machine&, uint8_t n) { numbers.push_back(n); });
    issue(m, 0x21, [](Registers& r) { r.ax = 0x3000; });
    EXPECT_EQ(numbers, std::vector<uint8_t>{0x21});
}

} // namespace
