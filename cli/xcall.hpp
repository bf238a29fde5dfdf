#pragma once
// xcall: evaluates xBase expressions that call the layer's natives on one
// program run of the simulated PC.
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs xcall with its arguments (without the program name); gives the exit
// status.
int run_xcall(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace cli
