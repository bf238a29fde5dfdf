/*
 * Holds the fixed table of host profiles and finds entries by name. The table has static storage,
 * so the spans, pointers and references handed out stay valid as long as the program runs.
 */
#include "platform/pc/profile.hpp"

#include <array>

namespace pc {

namespace {
using enum Processor;
using enum CpuMode;

// The four flags stand in the order iopl_may_change, answers_cpu_mode, os2, multitasking;
// "windows" thus answers 1686h and honours 1680h.
constexpr std::array<Profile, 8> table{{
    {"dos-8086", i8086, real, false, false, false, false, "8086, real mode"},
    {"dos", i386, real, true, false, false, false, "386, real mode, PE clear"},
    {"dos-v86", i386, virtual8086, false, false, false, false,
     "386, virtual-8086 mode under a memory manager"},
    {"extender", i386, protected_mode, true, true, false, false,
     "386, protected mode, the extender's own DPMI host"},
    {"windows", i386, protected_mode, false, true, false, true,
     "386, protected mode, DPMI client in a Windows DOS box"},
    {"windows-real", i386, virtual8086, false, false, false, true,
     "386, virtual-8086 mode in a Windows DOS box"},
    {"os2", i386, protected_mode, false, true, true, true,
     "386, protected mode, DPMI client in an OS/2 DOS session"},
    {"os2-real", i386, virtual8086, false, false, true, true,
     "386, virtual-8086 mode in an OS/2 DOS session"},
}};
} // namespace

std::span<const Profile> profiles() { return table; }

// Matches the whole name, case included; an unknown name gives null.
const Profile* find_profile(std::string_view name) {
    for (const auto& p : table)
        if (p.name == name) return &p;
    return nullptr;
}

// Dereferenced without a check, so the table must keep an entry of this name.
const Profile& default_profile() { return *find_profile("extender"); }

} // namespace pc
