#pragma once
// xcall: evaluates xBase expressions that call the layer's natives on one
// program run of the simulated PC.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/runtime/symbols.hpp"

namespace cli {

// Exit statuses.
namespace status {
inline constexpr int ran = 0;
inline constexpr int bad_input = 2;    // bad options or paths, a bad expression
inline constexpr int fatal = 3;        // an unrecoverable run-time error
inline constexpr int stopped = 4;      // the machine stalled or faulted, a broken call contract
} // namespace status

inline constexpr const char* version_text = "0.1.0";

// Runs xcall with its arguments (without the program name) on the layer's
// symbol table; gives the exit status.
int run_xcall(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The same on a symbol table of the caller's; whether standard input is a
// terminal is given rather than asked.
int run_xcall(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const runtime::SymbolTable& symbols, bool stdin_is_terminal);

} // namespace cli
