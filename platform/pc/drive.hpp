#pragma once
// Drive C: of the simulated DOS, kept in one host directory. A DOS name
// resolves inside that directory and nowhere else:
// - an optional drive letter, which must be C: (any other gives 3, path not
//   found); a leading \ or / is the drive's root, which is also the current
//   directory; \ and / both separate components;
// - "." stays, ".." goes up one level, and a ".." that would climb above the
//   root gives 3; an empty component, a character DOS does not allow in a
//   name, or a component that begins with a dot gives 3 for a directory and
//   2 (file not found) for the file itself;
// - each component is looked up exactly first, then without regard to ASCII
//   case, as DOS names are; a file that 3Ch creates gets the upper-case name
//   DOS would store;
// - a symbolic link anywhere below the root, a directory, or anything that is
//   not a regular file is refused with 5 (access denied) and never opened;
//   every component is opened relative to its parent without following
//   links, so nothing reached through a link is ever touched.
// The directory itself may be reached through a link.
//
// Test-facing API: Drive::parse(name) gives the components or the DOS error;
// open/create give a descriptor or the error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/dos_files.hpp"

namespace pc {

class Drive {
public:
    static constexpr std::size_t max_name_bytes = 127;

    explicit Drive(std::string directory) : directory_(std::move(directory)) {}
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    struct Path {
        std::vector<std::string> components;
        uint16_t error = 0;
    };
    static Path parse(std::string_view dos_name);

    struct Opened {
        int fd = -1;
        uint16_t error = 0;
    };
    Opened open(std::string_view dos_name, Access access);
    Opened create(std::string_view dos_name);

    const std::string& directory() const { return directory_; }

private:
    enum class Intent : uint8_t { open, create };
    Opened resolve(std::string_view dos_name, Intent intent, Access access);
    int root();

    std::string directory_;
    int root_fd_ = -1;
};

} // namespace pc
