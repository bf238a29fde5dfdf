// The copy between two open DOS handles on the machine's DOS: the blocks it
// reads and writes, its failures and what it stores, on every profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xcall.hpp"
#include "platform/pc/dos.hpp"
#include "platform/runtime/errors.hpp"
#include "tests/pc/pc_support.hpp"
#include "tests/support/dos_calls.hpp"
#include "tests/support/harness.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace {

using namespace test;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t dos_read = 0x3F;
constexpr uint8_t dos_write = 0x40;
constexpr uint16_t not_open = 19;

// The first term alone would repeat every 256 bytes, and a block copied twice or out of order
// could go unnoticed. The second term shifts the sequence by one after each 251 bytes: byte 0 is
// 0, while byte 256 is 1792 + 1 = 1793, which leaves 1 in eight bits.
Bytes pattern(std::size_t length) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// A numeric result as an integer, so that a failure prints it; anything else
// prints as a value no call gives.
int64_t whole(const Value& v) { return v.is_number() && v.number().integer ? v.number().whole : -999999; }

// One DOS call as the interrupt log recorded it: what it asked for.
struct DosCall {
    uint8_t function;
    uint16_t handle, count;
    friend bool operator==(const DosCall&, const DosCall&) = default;
};

std::ostream& operator<<(std::ostream& os, const DosCall& c) {
    return os << (c.function == dos_read ? "read " : c.function == dos_write ? "write " : "function ") << c.handle
              << ":" << c.count;
}

// A machine with an in-memory source and destination open on DOS handles,
// and parameters 4 and 5 as variables that hold numbers.
struct Rig {
    // The files are opened directly in the machine's DOS and not by an interrupt, so a new rig
    // starts with an empty interrupt log. The source is opened first and gets handle 5, the
    // destination then gets 6.
    explicit Rig(const std::string& profile, Bytes source_bytes = {}, pc::Access destination_access = pc::Access::write,
                 runtime::Settings settings = {})
        : h(Harness::config_for(profile), settings),
          source(std::make_shared<pc::MemoryFile>(std::move(source_bytes))),
          destination(std::make_shared<pc::MemoryFile>()),
          in(dos().open_file(source, pc::Access::read)),
          out(dos().open_file(destination, destination_access)) {}

    pc::Dos& dos() { return h.machine->dos(); }
    uint32_t position(uint16_t handle) { return dos().position(handle).value_or(0xFFFFFFFF); }

    // The handles are read from the rig at the moment of the call, so a test can put another
    // number in rig.in first. Parameters 4 and 5 go by reference, and error_code and stage show
    // afterwards what was stored in them.
    Value copy(Value buffer_size) {
        return h.call("_LFFCPY", {num(in), num(out), std::move(buffer_size), Arg::by_ref(error_code), Arg::by_ref(stage)});
    }

    // The DOS calls made, each checked for the carry flag set going in and
    // for DS:DX on the one buffer.
    std::vector<DosCall> calls() {
        std::vector<DosCall> seen;
        std::optional<pc::FarPtr> buffer;
        for (const auto& rec : h.machine->interrupt_log()) {
            EXPECT_EQ(rec.number, 0x21);
            // With carry set beforehand, a DOS that changes nothing looks like a failure;
            // ACallThatLeavesTheCarryFlagAloneFailed depends on this.
            EXPECT_TRUE(rec.before.carry()) << "DOS call made with the carry flag clear";
            const pc::FarPtr at{rec.before.dx, rec.before.ds};
            if (!buffer) buffer = at;
            EXPECT_EQ(at, *buffer);
            seen.push_back({rec.before.ah(), rec.before.bx, rec.before.cx});
        }
        return seen;
    }
    // The calls a copy should make: a read and a write of so many bytes for
    // each block, and a failing read of a full buffer at the end where asked.
    using Blocks = std::vector<std::pair<uint16_t, uint16_t>>;
    // Blocks of {{100, 100}} with a failing read of 100 give read 5:100, write 6:100, read 5:100.
    // A failing write needs no argument, as it is simply the write of the last block. The handles
    // are the rig's present ones, so a replaced rig.in is expected in the reads.
    std::vector<DosCall> expected(const Blocks& blocks, std::optional<uint16_t> failing_read = {}) const {
        std::vector<DosCall> want;
        for (auto [read, written] : blocks) {
            want.push_back({dos_read, in, read});
            want.push_back({dos_write, out, written});
        }
        if (failing_read) want.push_back({dos_read, in, *failing_read});
        return want;
    }

    // Members are built in the order they stand here, and the constructor relies on it: opening
    // the handles needs the machine inside h and both files, so in and out have to come after
    // them.
    Harness h;
    std::shared_ptr<pc::MemoryFile> source, destination;
    uint16_t in, out;
    // Marker values: the stages the copy stores are 1, 2 and 3, so a stage that is still 88 was
    // not written, and 77 serves the error code likewise.
    Value error_code = num(77);
    Value stage = num(88);
};

class HandleCopy : public ::testing::TestWithParam<std::string> {};

// The copy ends when a read gives fewer bytes than asked, after writing that short block. So 250
// bytes take reads of 100, 100 and 50, while 200 bytes, an exact multiple, need a third read that
// gives 0 and is followed by a write of 0 bytes.
TEST_P(HandleCopy, CopiesBlockByBlockUntilAShortRead) {
    struct Case {
        std::size_t source_bytes;
        int buffer_size;
        Rig::Blocks asked;
        std::vector<uint32_t> moved;                     // bytes each read gave
    } cases[] = {
        {250, 100, {{100, 100}, {100, 100}, {100, 50}}, {100, 100, 50}},
        {200, 100, {{100, 100}, {100, 100}, {100, 0}}, {100, 100, 0}},
        {0, 100, {{100, 0}}, {0}},
        {3, 1, {{1, 1}, {1, 1}, {1, 1}, {1, 0}}, {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_bytes << " bytes through " << c.buffer_size);
        Rig rig(GetParam(), pattern(c.source_bytes));
        EXPECT_EQ(whole(rig.copy(num(c.buffer_size))), static_cast<int64_t>(c.source_bytes));
        EXPECT_EQ(rig.calls(), rig.expected(c.asked));
        EXPECT_EQ(rig.source->reads, c.moved);
        EXPECT_EQ(rig.destination->writes, c.moved);
        EXPECT_EQ(rig.destination->bytes, rig.source->bytes);
        EXPECT_EQ(rig.position(rig.in), c.source_bytes);
        EXPECT_EQ(rig.position(rig.out), c.source_bytes);
        // Success stores nothing. An empty source gives the result 0, the same as a failure does,
        // so the untouched stage is what tells the two apart.
        EXPECT_EQ(whole(rig.error_code), 77);
        EXPECT_EQ(whole(rig.stage), 88);
        EXPECT_LEDGER_CLEAN(rig.h);
    }
}

TEST_P(HandleCopy, StartsAtEachHandlesPositionAndCountsPast16Bits) {
    // 200,000 bytes behind a 1,000-byte head already read; the destination
    // keeps the 10 bytes before its position.
    Rig rig(GetParam(), pattern(201000));
    rig.destination->bytes = Bytes(10, 'd');
    auto seek = [&](uint16_t handle, uint16_t to) {
        pctest::issue(*rig.h.machine, 0x21, [&](pc::Registers& r) {
            r.ax = 0x4200;
            r.bx = handle;
            r.cx = 0;
            r.dx = to;
        });
    };
    seek(rig.in, 1000);
    seek(rig.out, 10);
    // The two seeks are int 21h calls as well; left in the log, they would be counted among the
    // copy's own.
    rig.h.machine->interrupt_log().clear();
    // This is the largest buffer the fixed heap serves, as the last HandleCopy test shows. 200000
    // = 3 * 64504 + 6488, so four reads and four writes make the 8 calls, and the total needs more
    // than 16 bits.
    EXPECT_EQ(whole(rig.copy(num(64504))), 200000);
    Bytes want(rig.source->bytes.begin() + 990, rig.source->bytes.end());
    std::fill_n(want.begin(), 10, 'd');
    EXPECT_EQ(rig.destination->bytes, want);
    EXPECT_EQ(rig.source->reads, (std::vector<uint32_t>{64504, 64504, 64504, 6488}));
    EXPECT_EQ(rig.calls().size(), 8u);
    EXPECT_EQ(whole(rig.stage), 88);
    EXPECT_LEDGER_CLEAN(rig.h);
}

TEST_P(HandleCopy, FailuresStoreStageAndCodeAndLeaveTheHandlesWhereDosLeftThem) {
    using Failure = pc::MemoryFile::Failure;
    namespace error = pc::dos_error;
    struct Case {
        const char* what;
        void (*arrange)(Rig&);
        pc::Access destination_access;
        // Stage 2 is a failed read and stage 3 a failed write. The code is the one DOS gave,
        // except when a write takes fewer bytes than asked: DOS reports no error then, and 29 is
        // stored. With room for 220 bytes, the third write takes 20 of its 50 and ends this way.
        int64_t want_stage, want_code;
        Rig::Blocks blocks;
        bool last_read_fails;
        // Nothing is moved back after a failure, so a failed write leaves the source a block
        // ahead: when the second write fails, 200 bytes have been read and 100 written.
        uint32_t source_at, destination_at;
    } cases[] = {
        {"source not open", [](Rig& r) { r.in = not_open; }, pc::Access::write, 2, error::invalid_handle, {}, true, 0, 0},
        {"source read fails", [](Rig& r) { r.source->read_failure = Failure{error::read_fault, 0}; }, pc::Access::write,
         2, error::read_fault, {}, true, 0, 0},
        {"third read fails", [](Rig& r) { r.source->read_failure = Failure{error::read_fault, 2}; },
         pc::Access::write, 2, error::read_fault, {{100, 100}, {100, 100}}, true, 200, 200},
        {"destination open for reading only", [](Rig&) {}, pc::Access::read, 3, error::access_denied, {{100, 100}},
         false, 100, 0},
        {"second write fails", [](Rig& r) { r.destination->write_failure = Failure{error::write_fault, 1}; },
         pc::Access::write, 3, error::write_fault, {{100, 100}, {100, 100}}, false, 200, 100},
        {"short write", [](Rig& r) { r.destination->short_write_bytes = 60; }, pc::Access::write, 3, 29,
         {{100, 100}}, false, 100, 60},
        {"disk full in the last block", [](Rig& r) { r.destination->capacity_bytes = 220; }, pc::Access::write, 3, 29,
         {{100, 100}, {100, 100}, {100, 50}}, false, 250, 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(GetParam(), pattern(250), c.destination_access);
        c.arrange(rig);
        EXPECT_EQ(whole(rig.copy(num(100))), 0);
        EXPECT_EQ(whole(rig.stage), c.want_stage);
        EXPECT_EQ(whole(rig.error_code), c.want_code);
        EXPECT_EQ(rig.calls(), rig.expected(c.blocks, c.last_read_fails ? std::optional<uint16_t>(100) : std::nullopt));
        if (rig.in != not_open) {
            EXPECT_EQ(rig.position(rig.in), c.source_at);
        }
        EXPECT_EQ(rig.position(rig.out), c.destination_at);
        EXPECT_EQ(rig.destination->bytes, first(rig.source->bytes, c.destination_at));
        EXPECT_LEDGER_CLEAN(rig.h);
    }
}

TEST_P(HandleCopy, ACallThatLeavesTheCarryFlagAloneFailed) {
    // A DOS that returns at once: the carry flag is still set from the call
    // and AX still holds the function. Should the copy take that for
    // success, it would loop for ever: the fourth call stops it.
    Rig rig(GetParam(), pattern(10));
    static int calls;
    // The test body may run for several profiles in one process, and a static outlives each run,
    // so the count has to start again.
    calls = 0;
    rig.h.machine->hook_vector(0x21, pc::map::dos_kernel_segment, [](pc::Machine&) {
        if (++calls > 3) throw pc::Stall("the copy took untouched registers for an answer");
        // The iret takes back the flags that the interrupt pushed, so carry is set on return just
        // as it was on entry.
        return pc::Return::iret;
    });
    EXPECT_EQ(whole(rig.copy(num(100))), 0);
    EXPECT_EQ(whole(rig.stage), 2);
    // AX went in with function 3Fh in its high byte and 0 in its low byte, and is stored unchanged
    // as the error code.
    EXPECT_EQ(whole(rig.error_code), 0x3F00);
    EXPECT_EQ(rig.calls(), rig.expected({}, 100));
    EXPECT_LEDGER_CLEAN(rig.h);
}

TEST_P(HandleCopy, BadParametersGiveStageOneAndTakeNoBuffer) {
    // Sizes 0 and 65536 both have 0 in their low 16 bits and are turned down here with stage 1.
    // Sizes 65535 and -1 get past these checks and fail later on the heap, as the test of buffer
    // sizes shows.
    struct Case {
        const char* what;
        std::vector<Value> args; // handles 5 and 6 are the rig's; parameter 5 follows by reference where stored
        bool stage_stored;
    } cases[] = {
        {"four parameters", {num(5), num(6), num(100), num(0)}, false},
        {"parameter 4 NIL", {num(5), num(6), num(100), Value{}}, true},
        {"a handle as text", {str("5"), num(6), num(100), num(0)}, true},
        {"a logical size", {num(5), num(6), yes(), num(0)}, true},
        {"size 0", {num(5), num(6), num(0), num(0)}, true},
        {"size 65536", {num(5), num(6), num(65536), num(0)}, true},
    };
    Rig rig(GetParam(), pattern(10));
    ASSERT_EQ(rig.in, 5);
    ASSERT_EQ(rig.out, 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Value fourth = c.args[3];
        Value fifth = num(88);
        std::vector<Arg> args{c.args[0], c.args[1], c.args[2], Arg::by_ref(fourth)};
        if (c.stage_stored) args.push_back(Arg::by_ref(fifth));
        EXPECT_EQ(whole(rig.h.call("_LFFCPY", args)), 0);
        EXPECT_EQ(fourth, c.args[3]);
        EXPECT_EQ(whole(fifth), c.stage_stored ? 1 : 88);
    }
    EXPECT_TRUE(rig.h.machine->interrupt_log().empty());
    EXPECT_EQ(rig.position(rig.in), 0u);
    EXPECT_LEDGER_CLEAN(rig.h);
}

TEST_P(HandleCopy, AStageIntoAParameterByValueIsLost) {
    Rig rig(GetParam(), pattern(10));
    Value fifth = num(88);
    EXPECT_EQ(whole(rig.h.call("_LFFCPY", {num(not_open), num(rig.out), num(100), Arg::by_ref(rig.error_code), fifth})),
              0);
    EXPECT_EQ(whole(rig.error_code), pc::dos_error::invalid_handle);
    EXPECT_EQ(whole(fifth), 88);
    // Parameters after the fifth are ignored.
    EXPECT_EQ(whole(rig.h.call("_LFFCPY", {num(rig.in), num(rig.out), num(100), num(0), num(0), str("x")})), 10);
    EXPECT_LEDGER_CLEAN(rig.h);
}

TEST_P(HandleCopy, BufferSizesTheFixedHeapCannotServeEndTheProgramBeforeAnyRead) {
    Rig largest(GetParam(), pattern(10));
    EXPECT_EQ(whole(largest.copy(num(64504))), 10);
    EXPECT_LEDGER_CLEAN(largest.h);

    runtime::Settings small_heap;
    small_heap.memory.fixed_heap_bytes = 1000;
    struct Case {
        int size;
        runtime::Settings settings;
    } cases[] = {{64505, {}}, {65535, {}}, {-1, {}}, {1001, small_heap}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Rig doomed(GetParam(), pattern(10), pc::Access::write, c.settings);
        try {
            doomed.copy(num(c.size));
            ADD_FAILURE() << "served";
        } catch (const runtime::FatalError& e) {
            EXPECT_EQ(e.code, 5304);
        }
        // The buffer is taken before the first read, so a program that ends for lack of one has
        // made no DOS call, moved no handle and stored no stage.
        EXPECT_TRUE(doomed.h.machine->interrupt_log().empty());
        EXPECT_EQ(doomed.position(doomed.in), 0u);
        EXPECT_EQ(whole(doomed.stage), 88);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, HandleCopy, ::testing::ValuesIn(profile_names()), [](const auto& param) {
    std::string name = param.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// Host files in the drive directory, opened as the suite opens them: through
// DOS in real mode; in protected mode, where the extender carries only the
// buffer of a read or write, through DOS's own table.
class HostFiles : public ::testing::TestWithParam<std::string> {
protected:
    HostFiles() {
        config = Harness::config_for(GetParam());
        config.drive_directory = dir.path.string();
    }

    static void write_host(const std::filesystem::path& p, const Bytes& b) {
        // Binary mode keeps a host from changing line-end bytes, which pattern() also produces.
        // The stream closes when the function returns, so the bytes are in the file before a
        // machine opens it.
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    static Bytes read_host(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }

    static void dos_open() { test::dos_open(); }
    static void dos_create() { test::dos_create(); }

    // Real mode opens or creates the file by a DOS call made in the harness. Protected mode opens
    // it in the drive and enters its descriptor in the DOS handle table. A real-mode create takes
    // no access, since DOS opens a new file for reading and writing.
    uint16_t open(Harness& h, const char* name, pc::Access access, bool create) {
        if (!h.machine->profile().protected_mode()) {
            Value handle = create ? h.call(dos_create, {str(name)})
                                  : h.call(dos_open, {str(name), num(static_cast<int>(access))});
            // DOS starts a program with handles 0 to 4 in use, so the first free one is 5. ASSERT
            // cannot stand in a function that returns a value, so the test goes on after a failure
            // here.
            EXPECT_GE(whole(handle), 5) << name;
            return static_cast<uint16_t>(whole(handle));
        }
        pc::Drive& drive = h.machine->dos().drive();
        pc::Drive::Opened opened = create ? drive.create(name) : drive.open(name, access);
        EXPECT_EQ(opened.error, 0) << name;
        return h.machine->dos().open_file(std::make_shared<pc::HostFile>(opened.fd), access);
    }

    pctest::TempDir dir;
    pc::MachineConfig config;
};

TEST_P(HostFiles, CopiesAHostFileByteForByte) {
    const Bytes contents = pattern(150000);
    write_host(dir.path / "SOURCE.BIN", contents);
    Harness h(config);
    const uint16_t in = open(h, "source.bin", pc::Access::read, false);
    const uint16_t out = open(h, "COPY.BIN", pc::Access::read_write, true);
    Value error_code = num(0), stage = num(0);
    EXPECT_EQ(whole(h.call("_LFFCPY", {num(in), num(out), num(4096), Arg::by_ref(error_code), Arg::by_ref(stage)})),
              150000);
    // The harness is still alive and the handle still open, so the bytes must have reached the
    // host file without a close.
    EXPECT_EQ(read_host(dir.path / "COPY.BIN"), contents);
    EXPECT_EQ(whole(stage), 0);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HostFiles, OnlyAnEmptyLastBlockCutsALongerDestination) {
    // A destination opened without truncation keeps what lies past the copy,
    // unless the copy ends with the 0-byte write of an empty last block.
    const Bytes old(20000, 'o');
    // 8192 is exactly two blocks of 4096, so a third read gives 0 bytes and the 0-byte write sets
    // the end of the file at the position. 8000 ends with a short block of 3904, no empty write
    // follows, and the 12000 old bytes behind it stay.
    for (std::size_t length : {8192u, 8000u}) {
        SCOPED_TRACE(length);
        const Bytes contents = pattern(length);
        write_host(dir.path / "SOURCE.BIN", contents);
        write_host(dir.path / "OLD.BIN", old);
        Harness h(config);
        const uint16_t in = open(h, "SOURCE.BIN", pc::Access::read, false);
        const uint16_t out = open(h, "OLD.BIN", pc::Access::write, false);
        EXPECT_EQ(whole(h.call("_LFFCPY", {num(in), num(out), num(4096), num(0), num(0)})),
                  static_cast<int64_t>(length));
        Bytes want = length % 4096 ? old : Bytes(length);
        std::copy(contents.begin(), contents.end(), want.begin());
        EXPECT_EQ(read_host(dir.path / "OLD.BIN"), want);
        EXPECT_LEDGER_CLEAN(h);
    }
}

// In the script 15616 is 3D00h and 15360 is 3C00h, loaded into AX for interrupt 33, which is 21h.
// The .T. in element 4 puts the offset of the DS string in DX. AX comes back in element 1, so a[1]
// and b[1] are the handles the copy gets.
TEST_P(HostFiles, XcallCopiesAFileItOpensThroughTheInterruptGateway) {
    const Bytes contents = pattern(300000);
    write_host(dir.path / "SOURCE.BIN", contents);
    // 3Dh open for reading and 3Ch create, each name in DS with its own NUL
    // and DX its offset.
    const std::string script =
        "a := {15616, 0, 0, .T., 0, 0, 0, 'SOURCE.BIN' + CHR(0), 0, 0}\n"
        "FT_INT86(33, a)\n"
        "b := {15360, 0, 0, .T., 0, 0, 0, 'COPY.BIN' + CHR(0), 0, 0}\n"
        "FT_INT86(33, b)\n"
        "e := 0\n"
        "s := 0\n"
        "_LFFCPY(a[1], b[1], 64504, @e, @s)\n"
        "s\n";
    std::ofstream(dir.path / "copy.x") << script;
    std::ostringstream out, err;
    EXPECT_EQ(cli::run_xcall({"--machine", GetParam(), "--drive", dir.path.string(), "-f", (dir.path / "copy.x").string()},
                             out, err),
              0)
        << err.str();
    // The newline in front makes 300000 a whole line, the copy's result; the 0 after it is s,
    // which a successful copy leaves as the script set it.
    EXPECT_NE(out.str().find("\n300000\n0\n"), std::string::npos) << out.str();
    EXPECT_EQ(read_host(dir.path / "COPY.BIN"), contents);
}

INSTANTIATE_TEST_SUITE_P(Profiles, HostFiles, ::testing::Values("dos", "extender"),
                         [](const auto& param) { return std::string(param.param); });

} // namespace
