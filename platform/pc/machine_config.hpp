#pragma once
// What a machine is built from: its profile and what is plugged into it.
#include <cstdint>
#include <string>

#include "platform/pc/profile.hpp"

namespace pc {

enum class Adapter : uint8_t { mono, cga, ega, vga, vga_mono };

struct MachineConfig {
    const Profile* profile = &default_profile();
    Adapter adapter = Adapter::vga;
    // The directory that DOS file names resolve in.
    std::string drive_directory = ".";
    struct SerialPort {
        bool present = true;
        // A file whose bytes the device sends, one every few polls from the
        // first poll on; empty: nothing attached.
        std::string device_path;
    };
    SerialPort com1, com2;
    // Keys that arrive one every few polls; `keys_from_terminal` reads them
    // from standard input instead.
    std::string keys;
    bool keys_from_terminal = false;
};

} // namespace pc
