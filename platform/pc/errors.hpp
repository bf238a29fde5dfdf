#pragma once
// The two ways the simulated machine stops a program: a fault (what a real
// CPU or host would answer with a general-protection fault) and a stall (a
// wait that no scheduled event can ever end).
#include <stdexcept>
#include <string>

namespace pc {

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Stall : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace pc
