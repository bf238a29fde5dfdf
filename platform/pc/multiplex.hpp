#pragma once
// The multiplex interrupt, int 2Fh, for the three host queries the layer
// makes. What answers depends on the profile:
// - AX = 1680h release time slice: where the host multitasks, AL = 0, the
//   release is counted and the host thread's own time slice is given back
//   (sched_yield); elsewhere unanswered (AX stays 1680h).
// - AX = 1686h get CPU mode: answered with AX = 0 by the DPMI host for a
//   client in protected mode, which the extender does before it reflects
//   anything (see Extender); in real and virtual-8086 mode nothing answers.
// - AX = 4010h OS/2 presence: under OS/2, AX = 0 and BX the version (BH
//   major 30, BL minor 0: OS/2 Warp 3); elsewhere unanswered.
// Every other function is unanswered. "Unanswered" leaves every register as
// the caller set it.
//
// Test-facing API:
//   machine.multiplex().releases()              time slices given back (1680h honoured)
//   machine.multiplex().requests(0x1680)        calls of a function, answered or not
#include <cstdint>
#include <map>

#include "platform/pc/handler.hpp"

namespace pc {

struct Profile;
struct Registers;

class Multiplex {
public:
    static constexpr uint16_t release_time_slice = 0x1680;
    static constexpr uint16_t get_cpu_mode = 0x1686;
    static constexpr uint16_t os2_presence = 0x4010;
    static constexpr uint16_t os2_version = 0x1E00;

    explicit Multiplex(const Profile& profile) : profile_(profile) {}

    uint64_t releases() const { return releases_; }
    uint64_t requests(uint16_t function) const;

    // The int 2Fh handler in DOS.
    Return handler(Machine& machine);
    // 1686h as the DPMI host answers it for a protected-mode client.
    void answer_cpu_mode(Registers& r);

private:
    const Profile& profile_;
    uint64_t releases_ = 0;
    std::map<uint16_t, uint64_t> requests_;
};

} // namespace pc
