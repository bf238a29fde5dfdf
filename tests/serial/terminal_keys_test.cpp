// Keys from the terminal on standard input end command 5: a pseudo-terminal
// stands in for the user's terminal for the length of the test.
#include "platform/pc/resting_keys.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/serial/pty_pair.hpp"
#include "tests/serial/serial_rig.hpp"

namespace {

using namespace test;

// Standard input is the pseudo-terminal's slave side until the end of scope.
struct StdinFrom {
    explicit StdinFrom(int fd) : saved(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StdinFrom() {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    }
    int saved;
};

class TerminalKeysTest : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Modes, TerminalKeysTest, ::testing::Values("dos", "extender"));

TEST_P(TerminalKeysTest, AKeyTypedOnTheTerminalEndsTheWait) {
    PtyPair terminal;
    StdinFrom redirect(terminal.slave);
    for (Com1 com1 : {Com1::absent, Com1::present}) {
        SerialRig rig{GetParam(), com1};
        rig.keyboard().attach(std::make_unique<pc::RestingTerminalKeys>());
        terminal.send("q");
        EXPECT_EQ(rig.call("BC1", command(5)), str("@"));
        // The key is left for the program.
        EXPECT_EQ(rig.keyboard().waiting(), 1u);
        EXPECT_LEDGER_CLEAN(rig.h);
    }
}

} // namespace
