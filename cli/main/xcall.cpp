/*
 * Passes the arguments after the program name to cli::run_xcall and returns its exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/xcall.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::run_xcall(args, std::cout, std::cerr);
}
