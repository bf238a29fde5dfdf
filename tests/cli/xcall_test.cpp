// xcall: options onto the machine, expressions in order on one run, values on
// standard output, and the exit status with its message for each way a run
// can end.
#include "cli/xcall.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/options.hpp"
#include "platform/runtime/expression.hpp"
#include "tests/runtime/test_natives.hpp"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// What one run left behind. Both the in-process call and the built program give this, so the same
// checks read either.
struct Result {
    int status;
    std::string out, err;
};

// Runs the command in this process, with string streams in place of standard output and standard
// error. Function names in the expressions are looked up in the tests' own symbol table.
Result xcall(const Args& args) {
    std::ostringstream out, err;
    int status = cli::run_xcall(args, out, err, test::test_symbols(), false);
    return {status, out.str(), err.str()};
}

// A file of the test's own, gone when the test ends.
struct TempFile {
    // The process id keeps test processes running side by side apart, and the counter separates
    // files within one process: two files in one test end in _0 and _1, say. The contents are
    // written in binary, so "\r\n" reaches the reader as given.
    explicit TempFile(std::string_view contents)
        : path(fs::temp_directory_path() /
               ("xcall_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++))) {
        // The stream is a temporary that closes at the end of this statement, so the contents are
        // on disk before anyone opens `path`.
        std::ofstream(path, std::ios::binary) << contents;
    }
    ~TempFile() { fs::remove(path); }
    fs::path path;
    static inline int counter = 0;
};

// Variables live from one expression to the next: the third prints x as the second changed it.
// SETNUM gets n by reference before n has any value and returns NIL itself, so the 5 shows only
// when n is printed.
TEST(Xcall, EachExpressionInOrderOnOneRunEachValueOnItsLine) {
    Result r = xcall({"x := {1, 'kůň'}", "x[2] := ECHO(x[2]) + CHR(0)", "x", "SETNUM(@n, 5)", "n"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The UTF-8 text kůň becomes one byte per letter, ů 150 and ň 164, and bytes like these print
    // as CHR(). The appended zero byte must come through ECHO's result and the array without
    // cutting the string.
    EXPECT_EQ(r.out, "{1, \"k\"+CHR(150)+CHR(164)}\n"
                     "\"k\"+CHR(150)+CHR(164)+CHR(0)\n"
                     "{1, \"k\"+CHR(150)+CHR(164)+CHR(0)}\n"
                     "NIL\n"
                     "5\n");
    EXPECT_EQ(r.err, "");
}

// Status 2 stands for bad input and run-time errors, 3 for an unrecoverable error, 4 for a stall,
// a fault or a broken call contract. What earlier expressions printed stays when a later one fails
// while running, but an expression that cannot be parsed leaves the output empty.
TEST(Xcall, ExitStatusesAndMessages) {
    // Its one line is a valid expression, so the row that names it can fail only because -f and an
    // expression are given together.
    TempFile file("1\n");
    std::string dir = fs::temp_directory_path().string();
    // Columns in the messages count from 1: in ECHO(1.2.3) the number follows five characters,
    // hence column 6. `err` owns its text because one row builds it from `dir`.
    struct Case {
        Args args;
        int status;
        std::string_view out;
        std::string err; // a part of it
    } cases[] = {
        {{"FOO(1)"}, 2, "", "xcall: column 1: unknown function FOO\n"},
        {{"x := FOO(1)"}, 2, "", "xcall: column 6: unknown function FOO\n"},
        {{"1", "ECHO(1.2.3)"}, 2, "", "xcall: expression 2, column 6: not a number: 1.2.3\n"},
        {{"'ł'"}, 2, "", "xcall: column 2: 'ł' (U+0142) has no Kamenický byte\n"},
        {{std::string(300, '{')}, 2, "", "nested deeper than 200 levels"},
        {{"1", "1 + 'a'", "2"}, 2, "1\n", "xcall: expression 2, column 3: type mismatch: numeric + character\n"},
        {{"1", "FATAL()", "2"}, 3, "1\n", "Unrecoverable error 5304: Conventional memory exhausted\n"},
        {{"STALL()"}, 4, "", "xcall: the machine stalled while calling STALL: waiting forever"},
        {{"1", "ECHO(FAULT())"}, 4, "1\n", "xcall: the machine faulted while calling FAULT (expression 2): "},
        {{"BREAKSI()"}, 4, "", "xcall: the call contract was broken while calling BREAKSI: native returned with SI"},
        {{"a := {NIL}", "a[1] := a"}, 2, "{NIL}\n", "xcall: expression 2, the value cannot be printed"},
        {{"--machine", "pdp11", "1"}, 2, "", "xcall: unknown machine pdp11 (the machines: dos-8086, dos,"},
        {{"--adapter", "hercules", "1"}, 2, "", "xcall: unknown adapter hercules"},
        {{"--epoch", "19x0", "1"}, 2, "", "xcall: --epoch needs a year from 100 to 2999, not 19x0"},
        {{"--epoch", "99", "1"}, 2, "", "--epoch needs a year"},
        {{"--drive", "/no/such/dir", "1"}, 2, "", "xcall: --drive: /no/such/dir is not a directory"},
        {{"--com1", "/no/such/file", "1"}, 2, "", "xcall: --com1: no such file /no/such/file"},
        {{"--com2", dir, "1"}, 2, "", "xcall: --com2: " + dir + " is a directory"},
        {{"--machine"}, 2, "", "xcall: --machine needs a value"},
        {{"--colour", "1"}, 2, "", "xcall: unknown option --colour"},
        {{}, 2, "", "xcall: nothing to evaluate"},
        {{"-f", file.path.string(), "1"}, 2, "", "xcall: give -f FILE or expressions, not both"},
        {{"-f", "/no/such/file"}, 2, "", "xcall: -f: cannot read /no/such/file"},
        {{"-f", dir}, 2, "", "is a directory"},
        {{"-5"}, 0, "-5\n", ""},
        {{"--", "--5"}, 0, "5\n", ""},
        {{"--version"}, 0, "xcall 0.1.0\n", ""},
    };
    for (const auto& c : cases) {
        Result r = xcall(c.args);
        // The last argument labels a failure. The row without arguments needs its own label, as
        // back() on an empty vector is undefined.
        std::string shown = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        // A substring search, so rows may give just the start or middle of a message. An empty
        // `err` is found in any text, which leaves the message unchecked in the rows that succeed.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << ": " << r.err;
    }
}

// The table above accepts extra text around a message. This compares the whole of standard error,
// so a prefix or an expression number would fail here.
TEST(Xcall, AFatalErrorPrintsExactlyItsMessage) {
    Result r = xcall({"FATAL()"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Unrecoverable error 5304: Conventional memory exhausted\n");
}

// The whole list is checked before the first expression runs. Had SETNUM run, the output would
// hold NIL; had STALL run, the status would be 4 and not 2.
TEST(Xcall, BadInputAnywhereRunsNothing) {
    Result r = xcall({"SETNUM(@n, 1)", "STALL()", "NOSUCH()"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "xcall: expression 3, column 1: unknown function NOSUCH\n");
}

// Help is a success and goes to standard output, where errors would go to standard error.
TEST(Xcall, HelpListsTheOptions) {
    Result r = xcall({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--machine", "--adapter", "--epoch", "--drive", "--com1", "--com2", "--keys",
                               "--trace", "-f FILE"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(Xcall, FileLinesRunInOrderBlankOnesSkipped) {
    TempFile file("x := 2\n\n   \t\nx + 1\r\nECHO('kůň')\n");
    Result r = xcall({"-f", file.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n3\n\"k\"+CHR(150)+CHR(164)\n");

    TempFile bad("1\n\nx := FOO()\n");
    r = xcall({"-f", bad.path.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "xcall: " + bad.path.string() + " line 3, column 6: unknown function FOO\n");

    // One byte over the limit, and nothing but spaces, so only the length can be at fault. The
    // expected message spells the limit out and must change along with the constant.
    TempFile huge(std::string(runtime::max_expression_bytes + 1, ' '));
    r = xcall({"-f", huge.path.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is longer than 1048576 bytes"), std::string::npos) << r.err;
}

// The epoch opens a window of a hundred years, here 1950 to 2049: year 49 falls before 50 and
// becomes 2049, year 50 is 1950 itself.
TEST(Xcall, EpochSetsTheCenturyOfTwoDigitYears) {
    Result r = xcall({"--epoch", "1950", "STOD('00491231')", "STOD('00501231')"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "STOD(\"20491231\")\nSTOD(\"19501231\")\n");
}

TEST(Xcall, TraceWritesEachInterruptOnStandardError) {
    Result r = xcall({"--machine", "dos", "--trace", "DOSVER()"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NIL\n");
    // rfind with position 0 can match only at the start, so this asks whether the trace begins
    // with DOS interrupt 21h, function 30h.
    EXPECT_EQ(r.err.rfind("int 21 AX=3000", 0), 0u) << r.err;
    EXPECT_EQ(xcall({"--machine", "dos", "DOSVER()"}).err, "");
}

// Calls the parser alone, without running anything. The drive and the device have to exist, as a
// missing directory or file is refused.
TEST(Options, MapOntoTheMachineAndTheRunTime) {
    TempFile device("bytes");
    std::string drive = fs::temp_directory_path().string();
    cli::Options o = cli::parse_options({"--machine", "os2-real", "--adapter", "vga-mono", "--epoch", "1980",
                                         "--drive", drive, "--com1", device.path.string(), "--com2", "none",
                                         "--keys", "ab\r", "--trace", "1"},
                                        true);
    EXPECT_EQ(o.machine.profile, pc::find_profile("os2-real"));
    EXPECT_EQ(o.machine.adapter, pc::Adapter::vga_mono);
    EXPECT_EQ(o.settings.epoch, 1980);
    EXPECT_EQ(o.machine.drive_directory, drive);
    EXPECT_TRUE(o.machine.com1.present);
    EXPECT_EQ(o.machine.com1.device_path, device.path.string());
    EXPECT_FALSE(o.machine.com2.present);
    EXPECT_EQ(o.machine.keys, "ab\r");
    EXPECT_FALSE(o.machine.keys_from_terminal); // --keys wins over the terminal
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.expressions, Args{"1"});
}

TEST(Options, Defaults) {
    // The second argument of the parser may change only `keys_from_terminal`; every other default
    // has to hold for both values.
    for (bool terminal : {false, true}) {
        cli::Options o = cli::parse_options({"1"}, terminal);
        EXPECT_EQ(o.machine.profile->name, "extender");
        EXPECT_EQ(o.machine.adapter, pc::Adapter::vga);
        EXPECT_EQ(o.settings.epoch, 1900);
        EXPECT_EQ(o.machine.drive_directory, ".");
        EXPECT_TRUE(o.machine.com1.present);
        EXPECT_TRUE(o.machine.com2.present);
        // Present with an empty path: the port exists, but no file is attached to it.
        EXPECT_EQ(o.machine.com1.device_path, "");
        EXPECT_EQ(o.machine.keys_from_terminal, terminal);
        EXPECT_FALSE(o.trace);
    }
    for (const char* adapter : {"mono", "cga", "ega", "vga"})
        EXPECT_NO_THROW(cli::parse_options({"--adapter", adapter, "1"}, false)) << adapter;
}

// The built program, as a shell runs it.
Result run_binary(const std::string& arguments) {
    // Created empty first, to give the shell two unique names to redirect into. Both are removed
    // on return, after the result has been read from them.
    TempFile out(""), err("");
    // The arguments go through the shell, so callers quote each expression themselves. Input comes
    // from /dev/null and is therefore never a terminal.
    std::string command = std::string(XCALL_PATH) + " " + arguments + " >" + out.path.string() + " 2>" +
                          err.path.string() + " </dev/null";
    int raw = std::system(command.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // std::system gives a wait status, which has to be unpacked to get the exit status. Exit
    // statuses run from 0 to 255, so -1 cannot be mistaken for one.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out.path), slurp(err.path)};
}

// Single quotes are for the shell and the double quotes inside them for the expression. The value
// -1.50 must keep its trailing zero.
TEST(XcallBinary, PrintsValuesAndExitsWithTheStatus) {
    Result r = run_binary("'{1, \"kůň\", STOD(\"20240229\"), -1.50}' 'x := 2' 'x + 1'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{1, \"k\"+CHR(150)+CHR(164), STOD(\"20240229\"), -1.50}\n2\n3\n");
    r = run_binary("'NOSUCH_FN(1)'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "xcall: column 1: unknown function NOSUCH_FN\n");
}

} // namespace
