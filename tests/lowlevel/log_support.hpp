#pragma once
// What the interrupt log shows of the calls a test made.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/machine.hpp"

namespace test {

inline std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// "int NN AX=XXXX" for each software interrupt of the given number in the log
// (every number when none is given); far calls are left out.
inline std::vector<std::string> interrupts(pc::Machine& m, int number = -1) {
    std::vector<std::string> out;
    for (const auto& r : m.interrupt_log()) {
        if (r.road == pc::InterruptRecord::Road::far_call) continue;
        if (number >= 0 && r.number != number) continue;
        out.push_back("int " + hex4(r.number).substr(2) + " AX=" + hex4(r.before.ax));
    }
    return out;
}

// The registers of each int 31h call of the given DPMI function.
inline std::vector<pc::Registers> dpmi_calls(pc::Machine& m, uint16_t function) {
    std::vector<pc::Registers> out;
    for (const auto& r : m.interrupt_log())
        if (r.road == pc::InterruptRecord::Road::protected_ && r.number == 0x31 && r.before.ax == function)
            out.push_back(r.before);
    return out;
}

} // namespace test
