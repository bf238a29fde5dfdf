/*
 * Tallies int 2Fh calls by their AX value and answers, by changing the registers in place, those
 * that the profile allows; calls answered through answer_cpu_mode() join the same tally.
 */
#include "platform/pc/multiplex.hpp"

#include <sched.h>

#include "platform/pc/machine.hpp"

namespace pc {

uint64_t Multiplex::requests(uint16_t function) const {
    auto it = requests_.find(function);
    return it == requests_.end() ? 0 : it->second;
}

Return Multiplex::handler(Machine& machine) {
    Registers& r = machine.regs();
    // Must come first: AX is the key, and the answers below overwrite it.
    ++requests_[r.ax];
    if (r.ax == release_time_slice && profile_.multitasking) {
        r.set_al(0);
        ++releases_;
        // The simulated host gives its slice back; so does the real one.
        ::sched_yield();
    } else if (r.ax == os2_presence && profile_.os2) {
        r.ax = 0;
        r.bx = os2_version;
    }
    return Return::iret;
}

void Multiplex::answer_cpu_mode(Registers& r) {
    ++requests_[r.ax];
    r.ax = 0;
}

} // namespace pc
