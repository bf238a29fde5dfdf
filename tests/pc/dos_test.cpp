// DOS int 21h: the vector query, the handle functions over in-memory files
// with their failure switches and over host files in the drive directory, and
// DOS names that try to leave that directory.
#include "platform/pc/dos.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/pc/pc_support.hpp"

namespace {

using pc::Access;
using pc::MemoryFile;
namespace err = pc::dos_error;
using pctest::issue;

// Drives int 21h through registers and guest memory, as a program would, then checks carry, AX and
// the bytes behind the handles. DosMachine and the DriveEscape fixture place a NUL-terminated name
// in the data segment, point DS:DX at it and issue the interrupt; DosMachine does the same for
// data blocks. Memory files are opened directly on the DOS object, while named files go through
// functions 3Ch and 3Dh into a temporary directory. The handle an open returns feeds the later
// reads, writes, seeks and closes.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A real-mode machine whose drive is a fresh directory; the name buffer at
// DS:0300h and the data buffer at DS:0400h.
struct DosMachine {
    explicit DosMachine(const char* profile = "dos") : machine(make(profile, dir)) {}
    static pc::MachineConfig make(const char* profile, const pctest::TempDir& d) {
        pc::MachineConfig c = pctest::config(profile);
        c.drive_directory = d.path.string();
        return c;
    }
    pc::FarPtr name_at() const { return {0x0300, pc::map::data_segment}; }
    pc::FarPtr buffer_at() const { return {0x0400, pc::map::data_segment}; }

    // AX carries function and mode together: 3D02h is open (AH) for reading and writing (AL). CX
    // is the attribute word that create reads, so it is cleared to ask for an ordinary file.
    pc::Registers named(uint16_t ax, std::string_view name) {
        pctest::put_bytes(machine, name_at(), std::string(name) + '\0');
        return issue(machine, 0x21, [&](pc::Registers& r) {
            r.ax = ax;
            r.cx = 0;
            r.ds = name_at().segment;
            r.dx = name_at().offset;
        });
    }
    // Reads and writes differ only in AH, so 3Fh becomes AX=3F00h. Call this directly with AH=40h
    // and a count of 0 to cut the file at its current position.
    pc::Registers transfer(uint8_t ah, uint16_t handle, uint16_t count) {
        return issue(machine, 0x21, [&](pc::Registers& r) {
            r.ax = static_cast<uint16_t>(ah << 8);
            r.bx = handle;
            r.cx = count;
            r.ds = buffer_at().segment;
            r.dx = buffer_at().offset;
        });
    }
    pc::Registers read(uint16_t handle, uint16_t count) { return transfer(0x3F, handle, count); }
    // The bytes go into the same buffer that reads fill, so check a read's result with buffer()
    // before writing again.
    pc::Registers write(uint16_t handle, std::string_view bytes) {
        pctest::put_bytes(machine, buffer_at(), bytes);
        return transfer(0x40, handle, static_cast<uint16_t>(bytes.size()));
    }
    // The signed distance is split over CX:DX. Going through uint32_t keeps the bit pattern: -3 is
    // FFFFFFFDh, giving CX=FFFFh and DX=FFFDh.
    pc::Registers seek(uint16_t handle, uint8_t origin, int32_t distance) {
        return issue(machine, 0x21, [&](pc::Registers& r) {
            r.ax = static_cast<uint16_t>(0x4200 | origin);
            r.bx = handle;
            r.cx = static_cast<uint16_t>(static_cast<uint32_t>(distance) >> 16);
            r.dx = static_cast<uint16_t>(distance);
        });
    }
    pc::Registers close(uint16_t handle) {
        return issue(machine, 0x21, [&](pc::Registers& r) {
            r.ax = 0x3E00;
            r.bx = handle;
        });
    }
    std::string buffer(uint32_t n) { return pctest::get_bytes(machine, buffer_at(), n); }

    // Must stay declared before machine: members are built in declaration order, and the
    // constructor passes dir to make() to configure the machine. Destruction runs the other way,
    // so the machine goes before its directory.
    pctest::TempDir dir;
    pc::Machine machine;
};

void expect_ok(const pc::Registers& r) { EXPECT_FALSE(r.carry()) << "AX=" << r.ax; }
// AX holds an error code only when carry is set; otherwise it is a result such as a handle or byte
// count, so both are checked.
void expect_error(const pc::Registers& r, uint16_t code) {
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, code);
}

TEST(Dos, GetVectorGivesTheIvtEntry) {
    DosMachine d;
    d.machine.set_vector(0x60, pc::FarPtr{0x1234, 0xC000});
    auto r = issue(d.machine, 0x21, [](pc::Registers& x) { x.ax = 0x3560; });
    EXPECT_EQ(r.es, 0xC000);
    EXPECT_EQ(r.bx, 0x1234);
    // The vector of int 21h itself must lead into the DOS kernel segment, at an address where a
    // handler is registered.
    auto dos = issue(d.machine, 0x21, [](pc::Registers& x) { x.ax = 0x3521; });
    EXPECT_EQ(dos.es, pc::map::dos_kernel_segment);
    EXPECT_TRUE(d.machine.has_handler(pc::FarPtr{dos.bx, dos.es}));
}

TEST(Dos, MemoryFileReadsInBlocksAndWritesWithTruncation) {
    DosMachine d;
    auto source = std::make_shared<MemoryFile>(std::string(250, 'S'));
    auto target = std::make_shared<MemoryFile>("old contents that are longer");
    uint16_t in = d.machine.dos().open_file(source, Access::read);
    uint16_t out = d.machine.dos().open_file(target, Access::write);
    // Handles 0 to 4 are the standard DOS devices, so the first file gets 5.
    EXPECT_EQ(in, 5);
    EXPECT_EQ(out, 6);
    // 250 bytes in blocks of 100: the short third read is a success, and so is the read at the
    // end, which reports 0 bytes.
    for (int want : {100, 100, 50, 0}) {
        auto r = d.read(in, 100);
        expect_ok(r);
        EXPECT_EQ(r.ax, want);
    }
    EXPECT_EQ(source->reads, (std::vector<uint32_t>{100, 100, 50, 0}));
    expect_ok(d.write(out, "new"));
    // A write replaces bytes in place and leaves the tail; only the zero-length write that follows
    // cuts the file, at position 3.
    EXPECT_EQ(std::string(target->bytes.begin(), target->bytes.end()), "new contents that are longer");
    auto cut = d.transfer(0x40, out, 0);
    expect_ok(cut);
    EXPECT_EQ(cut.ax, 0);
    EXPECT_EQ(std::string(target->bytes.begin(), target->bytes.end()), "new");
    EXPECT_EQ(target->writes, (std::vector<uint32_t>{3, 0}));
}

TEST(Dos, AccessAndHandleErrors) {
    DosMachine d;
    uint16_t ro = d.machine.dos().open_file(std::make_shared<MemoryFile>("abc"), Access::read);
    uint16_t wo = d.machine.dos().open_file(std::make_shared<MemoryFile>(), Access::write);
    expect_error(d.write(ro, "x"), err::access_denied);
    expect_error(d.read(wo, 1), err::access_denied);
    // 19 is the last slot of the table but not open; 300 lies outside the table. Both must give
    // the same code.
    expect_error(d.read(19, 1), err::invalid_handle);
    expect_error(d.read(300, 1), err::invalid_handle);
    expect_ok(d.close(ro));
    expect_error(d.close(ro), err::invalid_handle);
    expect_error(d.seek(wo, 3, 0), err::invalid_function);
}

TEST(Dos, FailureSwitchesOfAMemoryFile) {
    DosMachine d;
    auto file = std::make_shared<MemoryFile>("0123456789");
    // The number is how many calls succeed before the failure: the second read fails here, while
    // the first write fails at once.
    file->read_failure = MemoryFile::Failure{err::read_fault, 1};
    file->write_failure = MemoryFile::Failure{err::write_fault, 0};
    uint16_t h = d.machine.dos().open_file(file);
    expect_ok(d.read(h, 4));
    expect_error(d.read(h, 4), err::read_fault);
    // A failed read must not move the position. The failed write leaves it alone too, so the later
    // short write puts its single byte 'a' at offset 4.
    EXPECT_EQ(d.machine.dos().position(h), 4u);
    expect_error(d.write(h, "ab"), err::write_fault);
    file->write_failure.reset();
    file->short_write_bytes = 1;
    auto r = d.write(h, "ab");
    expect_ok(r);
    EXPECT_EQ(r.ax, 1);
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), "0123a56789");
}

TEST(Dos, SeekFromEachOriginKeeps32Bits) {
    DosMachine d;
    auto file = std::make_shared<MemoryFile>("0123456789");
    uint16_t h = d.machine.dos().open_file(file);
    auto end = d.seek(h, 2, -3);
    expect_ok(end);
    EXPECT_EQ(end.ax, 7);
    EXPECT_EQ(end.dx, 0);
    auto r = d.read(h, 5);
    EXPECT_EQ(r.ax, 3);
    EXPECT_EQ(d.buffer(3), "789");
    // The short read left the position at 10, so this lands at -10. That is not an error: DX:AX
    // returns it as FFFFFFF6h.
    auto back = d.seek(h, 1, -20);
    EXPECT_EQ(back.dx, 0xFFFF);
    EXPECT_EQ(back.ax, 0xFFF6); // 10 - 20
    auto far = d.seek(h, 0, 0x12345);
    EXPECT_EQ(far.dx, 1);
    EXPECT_EQ(far.ax, 0x2345);
    // Reading far beyond the ten bytes gives 0 bytes, as at the end of the file.
    EXPECT_EQ(d.read(h, 5).ax, 0);
}

TEST(Dos, HandleTableHoldsTwentyHandles) {
    DosMachine d;
    // Fills slots 5 to 19, so the next open finds none free. Closing 7 frees one slot, and the
    // open after it must receive that number.
    for (int i = 5; i < 20; ++i) d.machine.dos().open_file(std::make_shared<MemoryFile>());
    // The temporary stream closes at the end of the statement, so the byte is on disk before DOS
    // looks for the file.
    std::ofstream(d.dir.path / "A.TXT") << "a";
    expect_error(d.named(0x3D00, "A.TXT"), err::too_many_open_files);
    expect_ok(d.close(7));
    auto r = d.named(0x3D00, "A.TXT");
    expect_ok(r);
    EXPECT_EQ(r.ax, 7);
}

TEST(Dos, HostFilesCreateWriteReadAndTruncate) {
    DosMachine d;
    auto created = d.named(0x3C00, "C:\\out.txt");
    expect_ok(created);
    uint16_t h = created.ax;
    expect_ok(d.write(h, "hello, world"));
    expect_ok(d.seek(h, 0, 5));
    // Zero bytes written at position 5 cuts "hello, world" down to "hello".
    expect_ok(d.transfer(0x40, h, 0));
    expect_ok(d.close(h));
    // DOS stores the name in upper case.
    EXPECT_EQ(slurp(d.dir.path / "OUT.TXT"), "hello");

    auto opened = d.named(0x3D00, "out.TXT");
    expect_ok(opened);
    auto r = d.read(opened.ax, 100);
    expect_ok(r);
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(d.buffer(5), "hello");
    expect_error(d.write(opened.ax, "x"), err::access_denied);
    expect_ok(d.close(opened.ax));
    EXPECT_EQ(d.machine.dos().open_files(), 0u);
}

TEST(Dos, HostFileLookupFollowsDirectoriesWithoutRegardToCase) {
    DosMachine d;
    std::filesystem::create_directories(d.dir.path / "Data" / "sub");
    std::ofstream(d.dir.path / "Data" / "sub" / "file.dbf") << "xyz";
    // The names differ from the host's in case, use either slash, and go through "." and "..".
    // Climbing is allowed as long as the path stays inside the drive.
    for (const char* name : {"\\DATA\\SUB\\FILE.DBF", "data/sub/file.dbf", "data\\.\\sub\\..\\sub\\FILE.dbf"}) {
        auto r = d.named(0x3D02, name);
        expect_ok(r);
        EXPECT_EQ(d.read(r.ax, 10).ax, 3) << name;
        d.close(r.ax);
    }
}

TEST(Dos, NamesThatDoNotResolveGiveDosCodes) {
    DosMachine d;
    std::filesystem::create_directories(d.dir.path / "DIR");
    std::ofstream(d.dir.path / "DIR" / "F") << "f";
    // A missing last component gives file_not_found, but a missing directory, or a file used as
    // one, gives path_not_found. An existing directory is access_denied for open and create alike.
    // The last row names a real file, so only its access code 3 can be at fault.
    struct Case {
        const char* name;
        uint16_t ax;
        uint16_t code;
    } cases[] = {
        {"MISSING.TXT", 0x3D00, err::file_not_found},
        {"NODIR\\F", 0x3D00, err::path_not_found},
        {"DIR\\F\\G", 0x3D00, err::path_not_found},
        {"DIR", 0x3D00, err::access_denied},
        {"DIR", 0x3C00, err::access_denied},
        {"", 0x3D00, err::file_not_found},
        {"DIR\\", 0x3D00, err::path_not_found},
        {"A*.TXT", 0x3D00, err::file_not_found},
        {"DIR\\F", 0x3D03, err::invalid_access_code},
    };
    for (const auto& c : cases) expect_error(d.named(c.ax, c.name), c.code);
    EXPECT_EQ(d.machine.dos().open_files(), 0u);
}

TEST(Dos, ANameWithoutItsNulWithinTheDosPathLimitIsRefused) {
    DosMachine d;
    // The code tells the two refusals apart: a short name that is merely missing would give
    // file_not_found.
    expect_error(d.named(0x3D00, std::string(200, 'A')), err::path_not_found);
}

class DriveEscape : public ::testing::Test {
protected:
    // The drive is dir/drive; a file next to it, outside, must stay out of reach.
    void SetUp() override {
        drive = outside.path / "drive";
        std::filesystem::create_directories(drive / "SUB");
        std::ofstream(outside.path / "SECRET.TXT") << "secret";
        pc::MachineConfig c = pctest::config("dos");
        c.drive_directory = drive.string();
        machine = std::make_unique<pc::Machine>(c);
    }
    pc::Registers named(uint16_t ax, std::string_view name) {
        pc::FarPtr at{0x0300, pc::map::data_segment};
        pctest::put_bytes(*machine, at, std::string(name) + '\0');
        return issue(*machine, 0x21, [&](pc::Registers& r) {
            r.ax = ax;
            r.cx = 0;
            r.ds = at.segment;
            r.dx = at.offset;
        });
    }
    pctest::TempDir outside;
    std::filesystem::path drive;
    // A pointer, because the machine is built only once the drive directory exists, and one test
    // replaces it with a machine on another path.
    std::unique_ptr<pc::Machine> machine;
};

TEST_F(DriveEscape, ClimbingAboveTheRootIsRefused) {
    // In the third name the first ".." returns to the root and the second would leave it. Both
    // open and create are tried, since a create that got through would empty the outside file.
    for (const char* name : {"..\\SECRET.TXT", "\\..\\SECRET.TXT", "SUB\\..\\..\\SECRET.TXT", "C:..\\SECRET.TXT",
                             "SUB/../../SECRET.TXT"}) {
        for (uint16_t ax : {uint16_t{0x3D00}, uint16_t{0x3C00}}) {
            auto r = named(ax, name);
            EXPECT_TRUE(r.carry()) << name;
            EXPECT_EQ(r.ax, pc::dos_error::path_not_found) << name;
        }
    }
    EXPECT_EQ(slurp(outside.path / "SECRET.TXT"), "secret");
}

TEST_F(DriveEscape, OtherDrivesAreRefused) {
    for (const char* name : {"A:\\SECRET.TXT", "D:SECRET.TXT", "Z:\\..\\X"}) {
        auto r = named(0x3D00, name);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, pc::dos_error::path_not_found) << name;
    }
    // The drive letter is matched without regard to case, and C: is still usable for creating a
    // file.
    EXPECT_FALSE(named(0x3C00, "c:\\INSIDE.TXT").carry());
}

TEST_F(DriveEscape, LinksBelowTheRootAreNeverFollowed) {
    // Three kinds of link: to a file, to a directory, and to a target that does not exist.
    // Creating through the last would make NEW.TXT outside the drive, hence the check for it at
    // the end.
    std::filesystem::create_symlink(outside.path / "SECRET.TXT", drive / "LINK.TXT");
    std::filesystem::create_directory_symlink(outside.path, drive / "OUT");
    std::filesystem::create_symlink(outside.path / "NEW.TXT", drive / "DANGLING.TXT");
    struct Case {
        const char* name;
        uint16_t ax;
    } cases[] = {{"LINK.TXT", 0x3D00}, {"LINK.TXT", 0x3D02}, {"link.txt", 0x3C00},
                 {"OUT\\SECRET.TXT", 0x3D00}, {"OUT\\SECRET.TXT", 0x3C00}, {"DANGLING.TXT", 0x3C00}};
    for (const auto& c : cases) {
        auto r = named(c.ax, c.name);
        EXPECT_TRUE(r.carry()) << c.name;
        // The code is access_denied, not the path_not_found given for climbing out with "..".
        EXPECT_EQ(r.ax, pc::dos_error::access_denied) << c.name;
    }
    EXPECT_EQ(slurp(outside.path / "SECRET.TXT"), "secret");
    EXPECT_FALSE(std::filesystem::exists(outside.path / "NEW.TXT"));
    EXPECT_EQ(machine->dos().open_files(), 0u);
}

TEST_F(DriveEscape, TheDriveDirectoryItselfMayBeALink) {
    // The ban covers links met while resolving a DOS name, not the configured root, so a drive
    // reached through an alias must still open its files.
    std::filesystem::create_directory_symlink(drive, outside.path / "alias");
    std::ofstream(drive / "IN.TXT") << "in";
    pc::MachineConfig c = pctest::config("dos");
    c.drive_directory = (outside.path / "alias").string();
    machine = std::make_unique<pc::Machine>(c);
    EXPECT_FALSE(named(0x3D00, "IN.TXT").carry());
}

TEST(Dos, BufferPastItsSegmentFaults) {
    DosMachine d;
    uint16_t h = d.machine.dos().open_file(std::make_shared<MemoryFile>("abc"));
    // FF00h + 200h runs past offset FFFFh. The file's three bytes would fit, so it is the
    // requested count that faults, and it does so as a C++ exception rather than a DOS error in
    // AX.
    EXPECT_THROW(issue(d.machine, 0x21,
                       [&](pc::Registers& r) {
                           r.ax = 0x3F00;
                           r.bx = h;
                           r.cx = 0x200;
                           r.ds = 0x1000;
                           r.dx = 0xFF00;
                       }),
                 pc::Fault);
}

} // namespace
