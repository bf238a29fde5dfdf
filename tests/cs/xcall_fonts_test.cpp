// The adapter class and a font load as xcall runs them, with --trace showing
// the video BIOS calls each made.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/xcall.hpp"
#include "cs/natives.hpp"

namespace {

struct Result {
    int status;
    std::string out, err;
};

// Runs the command inside the test process with both streams captured. Each run builds its own
// symbol table, so nothing is carried over from an earlier run.
Result xcall(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    runtime::SymbolTable symbols(cs::natives());
    int status = cli::run_xcall(args, out, err, symbols, false);
    return {status, out.str(), err.str()};
}

// Keeps, in order, the trace lines that begin with "int 10 ". The closing space matters: without
// it a line starting "int 100" would match too.
std::vector<std::string> video_lines(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("int 10 ")) lines.push_back(line);
    return lines;
}

TEST(XcallFonts, GetCardOnAnEgaPrints2) {
    Result r = xcall({"--adapter", "ega", "CS_GETCARD()"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.err, "");
}

// The table pins down where the detection stops: the two mono adapters are answered without a BIOS
// call, a VGA after AX=1A00 alone, and a CGA or EGA only after the AX=1200 query as well.
TEST(XcallFonts, TraceShowsTheBiosCallsOfEachAnswer) {
    struct Case {
        const char* adapter;
        const char* out;
        std::vector<std::string> calls;  // the start of each int 10h line
    } cases[] = {
        {"mono", "0\n", {}},
        {"vga-mono", "0\n", {}},
        {"cga", "1\n", {"int 10 AX=1A00", "int 10 AX=1200"}},
        {"ega", "2\n", {"int 10 AX=1A00", "int 10 AX=1200"}},
        {"vga", "3\n", {"int 10 AX=1A00"}},
    };
    for (const char* machine : {"dos", "extender"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(machine) + " " + c.adapter);
            Result r = xcall({"--machine", machine, "--adapter", c.adapter, "--trace", "CS_GETCARD()"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.out);
            auto lines = video_lines(r.err);
            ASSERT_EQ(lines.size(), c.calls.size()) << r.err;
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_TRUE(lines[i].starts_with(c.calls[i])) << lines[i];
                // The EGA query goes out with BL = 10h.
                if (lines[i].starts_with("int 10 AX=1200")) {
                    // The pattern is four characters long, so bx + 6 skips it and the two digits
                    // of BH: in " BX=0010" the two characters taken are "10", which is BL.
                    auto bx = lines[i].find(" BX=");
                    ASSERT_NE(bx, std::string::npos);
                    EXPECT_EQ(lines[i].substr(bx + 6, 2), "10") << lines[i];
                }
            }
        }
    }
}

TEST(XcallFonts, FontLoadTracesOneCallAndAShortStringNone) {
    // 16 bytes doubled eight times: 4096, enough for the 4080 of a VGA font.
    std::vector<std::string> args = {"--trace", "f := '0123456789ABCDEF'"};
    for (int i = 0; i < 8; ++i) args.push_back("f := f + f");
    args.push_back("CS_LOADVGA(f)");
    args.push_back("CS_LOADEGA(f)");
    args.push_back("CS_LOADVGA('short')");
    Result r = xcall(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // All three calls print NIL, so the output does not tell a load from a string that was too
    // short; the trace below does.
    EXPECT_TRUE(r.out.ends_with("NIL\nNIL\nNIL\n")) << r.out;
    auto lines = video_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // BH is the height of a character, CX the number of characters and DX the first one: 16 * 255
    // = 4080 bytes here, 14 * 255 = 3570 for the EGA call below.
    EXPECT_TRUE(lines[0].starts_with("int 10 AX=1100 BX=1000 CX=00FF DX=0000")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("int 10 AX=1100 BX=0E00 CX=00FF DX=0000")) << lines[1];
}

} // namespace
