// The interrupt gateway used for real from xcall: a file created, written,
// closed, opened, read back and closed through int 21h in the drive
// directory, the same on every profile, and the trace of what it issued.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/xcall.hpp"
#include "tests/pc/pc_support.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace fs = std::filesystem;

// The README's example: 3Ch create, 40h write, 3Eh close, 3Dh open, 3Fh read,
// 3Eh close, the handle taken from the array between calls.
constexpr const char* script =
    "FT_INT86(33, r := {15360, 0, 0, .T., 0, 0, 0, \"GATEWAY.TXT\" + CHR(0), 0, 0})\n"
    "h := r[1]\n"
    "FT_INT86(33, r := {16384, h, 11, .T., 0, 0, 0, \"Hello, DOS!\", 0, 0})\n"
    "r[1]\n"
    "FT_INT86(33, r := {15872, h, 0, 0, 0, 0, 0, 0, 0, 0})\n"
    "FT_INT86(33, r := {15616, 0, 0, .T., 0, 0, 0, \"GATEWAY.TXT\" + CHR(0), 0, 0})\n"
    "h := r[1]\n"
    "FT_INT86(33, r := {16128, h, 11, .T., 0, 0, 0, \"...........\", 0, 0})\n"
    "r[1]\n"
    "r[8]\n"
    "FT_INT86(33, r := {15872, h, 0, 0, 0, 0, 0, 0, 0, 0})\n";

constexpr const char* printed = ".T.\n"
                                "5\n"
                                ".T.\n"
                                "11\n"
                                ".T.\n"
                                ".T.\n"
                                "5\n"
                                ".T.\n"
                                "11\n"
                                "\"Hello, DOS!\"\n"
                                ".T.\n";

struct XcallRun {
    int status;
    std::string out, err;
};

struct GatewayFromXcall : ::testing::TestWithParam<std::string> {
    pctest::TempDir dir;
    fs::path drive = dir.path / "drive";
    fs::path script_file = dir.path / "gateway.xcall";

    GatewayFromXcall() {
        fs::create_directory(drive);
        std::ofstream(script_file, std::ios::binary) << script;
    }

    XcallRun xcall(std::vector<std::string> extra) {
        std::vector<std::string> args{"--machine", GetParam(), "--drive", drive.string(), "-f", script_file.string()};
        args.insert(args.begin(), extra.begin(), extra.end());
        std::ostringstream out, err;
        int status = cli::run_xcall(args, out, err);
        return {status, out.str(), err.str()};
    }
};

std::string profile_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, GatewayFromXcall, ::testing::ValuesIn(test::profile_names()), profile_name);

TEST_P(GatewayFromXcall, WritesAFileAndReadsItBack) {
    XcallRun r = xcall({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, printed);
    EXPECT_EQ(r.err, "");

    std::vector<fs::path> files(fs::directory_iterator(drive), fs::directory_iterator{});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "GATEWAY.TXT");
    std::ifstream in(files[0], std::ios::binary);
    std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(on_disk, "Hello, DOS!");
}

// The lines of the trace that stand for an interrupt that reached its
// real-mode handler: in real mode the call through the vector just after
// int 21h 35h fetched it, in protected mode the line that follows DPMI 0300h.
std::vector<std::string> handler_lines(const std::string& trace, bool protected_mode) {
    std::vector<std::string> lines, out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& before = lines[i - 1];
        if (protected_mode ? before.starts_with("int 31 AX=0300 BX=0021 CX=0000 ")
                           : before.starts_with("int 21 AX=3521 "))
            out.push_back(lines[i]);
    }
    return out;
}

TEST_P(GatewayFromXcall, TheTraceShowsEveryInterruptTheGatewayIssued) {
    XcallRun r = xcall({"--trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, printed);

    bool protected_mode = pc::find_profile(GetParam())->protected_mode();
    // What each call loaded: AX, BX (the handle), CX (the count); DX is the
    // string's offset, 0 at the start of a DOS block in protected mode.
    std::vector<std::string> want{"AX=3C00 BX=0000 CX=0000", "AX=4000 BX=0005 CX=000B", "AX=3E00 BX=0005 CX=0000",
                                  "AX=3D00 BX=0000 CX=0000", "AX=3F00 BX=0005 CX=000B", "AX=3E00 BX=0005 CX=0000"};
    auto lines = handler_lines(r.err, protected_mode);
    ASSERT_EQ(lines.size(), want.size()) << r.err;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (protected_mode) {
            EXPECT_EQ(lines[i], "int 21 " + want[i] + " DX=0000 (real mode, through DPMI 0300h)");
        } else {
            EXPECT_TRUE(lines[i].starts_with("call 0070:")) << lines[i];
            EXPECT_NE(lines[i].find(" " + want[i] + " DX="), std::string::npos) << lines[i];
        }
    }
    if (protected_mode) {
        // Each string went through a DOS block of its own, freed again.
        std::istringstream in(r.err);
        int allocations = 0, frees = 0;
        for (std::string line; std::getline(in, line);) {
            allocations += line.starts_with("int 31 AX=0100 ");
            frees += line.starts_with("int 31 AX=0101 ");
        }
        EXPECT_EQ(allocations, 4);
        EXPECT_EQ(frees, 4);
    }
}

} // namespace
