#pragma once
// xcall's command line: what it evaluates and the machine it builds.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/machine.hpp"
#include "platform/runtime/program.hpp"

namespace cli {

struct Options {
    enum class Action : uint8_t { run, help, version };
    Action action = Action::run;
    pc::MachineConfig machine;
    runtime::Settings settings;
    bool trace = false;
    std::string file;                     // -f FILE, when given
    std::vector<std::string> expressions; // otherwise these
};

// A command line that xcall cannot run: a bad option, value or path.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses the arguments (without the program name). Without --keys the keys
// come from the terminal when standard input is one.
Options parse_options(const std::vector<std::string>& args, bool stdin_is_terminal);

extern const char* const usage_text;

} // namespace cli
