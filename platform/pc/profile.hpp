#pragma once
// Host profiles: the facts of processor, CPU mode and host that the layer's
// probes can observe.
#include <cstdint>
#include <span>
#include <string_view>

namespace pc {

enum class Processor : uint8_t { i8086, i386 };

enum class CpuMode : uint8_t {
    real,            // PE clear
    virtual8086,     // PE set, under a memory manager or a multitasking host
    protected_mode,  // PE set, the program is a DPMI client
};

struct Profile {
    std::string_view name;
    Processor processor;
    CpuMode cpu_mode;
    bool iopl_may_change;    // a write of the IOPL field sticks
    bool answers_cpu_mode;   // int 2Fh 1686h answers AX = 0
    bool os2;                // int 2Fh 4010h answers
    bool multitasking;       // int 2Fh 1680h is honoured
    std::string_view description;

    bool protected_mode() const { return cpu_mode == CpuMode::protected_mode; }
};

std::span<const Profile> profiles();
const Profile* find_profile(std::string_view name);
const Profile& default_profile();

} // namespace pc
