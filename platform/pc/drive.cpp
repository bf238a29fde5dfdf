/*
 * Turns DOS file names into open host descriptors below one directory. Parsing is pure text work:
 * it splits the name, settles "." and ".." and yields plain components or a DOS error. Resolving
 * then walks those components from the root descriptor, opening each directory relative to its
 * parent, and finally opens or creates the last one. The root descriptor is opened at first need
 * and kept until the drive is destroyed. A successful result hands its descriptor to the caller,
 * while a failure carries -1 and a DOS error code.
 */
#include "platform/pc/drive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace pc {

namespace {

// Separators are absent because parsing has already split on them. The colon catches one that
// follows the drive prefix, as in "C:A:B".
constexpr std::string_view forbidden_in_name = "\"*+,:;<=>?[]|";

bool separator(char c) { return c == '\\' || c == '/'; }

// ASCII only and independent of the locale; bytes above 7Fh are left alone and must match exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool valid_component(std::string_view c) {
    if (c.empty() || c.front() == '.') return false;
    return std::none_of(c.begin(), c.end(), [](char ch) {
        // The cast matters where char is signed: a byte such as 80h would be negative and pass for
        // a control character.
        return static_cast<unsigned char>(ch) < 0x20 || forbidden_in_name.find(ch) != std::string_view::npos;
    });
}

std::string upper_case(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

// The entry of `dir` that a DOS component names: the exact name if there is
// one, else the smallest name equal to it without regard to case.
std::optional<std::string> find_entry(int dir, const std::string& component) {
    struct stat st{};
    // Links are not followed, so a link is found as an entry and the caller can refuse it.
    if (::fstatat(dir, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return component;
    // closedir() closes the descriptor it was given, so the listing gets a duplicate and dir stays
    // open. The duplicate shares its read position with dir, hence the rewind: a second search of
    // the root would otherwise begin where the first one ended.
    int copy = ::dup(dir);
    if (copy < 0) return std::nullopt;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(listing);
    std::optional<std::string> found;
    while (dirent* e = ::readdir(listing)) {
        std::string_view name = e->d_name;
        // Directory order is unspecified, so taking the smallest name makes the choice repeatable:
        // "README" wins over "Readme".
        if (same_ignoring_case(name, component) && (!found || name < *found)) found = std::string(name);
    }
    ::closedir(listing);
    return found;
}

int open_flags(Access access) {
    switch (access) {
    case Access::read: return O_RDONLY;
    case Access::write: return O_WRONLY;
    case Access::read_write: return O_RDWR;
    }
    return O_RDONLY;
}

// Closes its descriptor on every way out of a scope unless release() has handed it over and left
// -1 behind.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

} // namespace

Drive::~Drive() {
    if (root_fd_ >= 0) ::close(root_fd_);
}

int Drive::root() {
    // A failed open leaves -1, so the next call tries again.
    if (root_fd_ < 0) root_fd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root_fd_;
}

// Works without touching the disk. "C:\GAMES\..\SAVE.DAT" pushes GAMES, pops it at "..", and
// leaves the single component SAVE.DAT.
Drive::Path Drive::parse(std::string_view name) {
    Path path;
    if (name.size() > max_name_bytes) return Path{{}, dos_error::path_not_found};
    if (name.size() >= 2 && name[1] == ':') {
        if (upper(name[0]) != 'C') return Path{{}, dos_error::path_not_found};
        name.remove_prefix(2);
    }
    if (name.empty()) return Path{{}, dos_error::file_not_found};
    // Drops one separator at most; a second one leaves an empty first component, which fails with
    // path not found.
    if (separator(name.front())) name.remove_prefix(1);
    while (true) {
        std::size_t end = 0;
        while (end < name.size() && !separator(name[end])) ++end;
        std::string_view component = name.substr(0, end);
        bool last = end == name.size();
        uint16_t invalid = last ? dos_error::file_not_found : dos_error::path_not_found;
        if (component == ".") {
        } else if (component == "..") {
            if (path.components.empty()) return Path{{}, dos_error::path_not_found};
            path.components.pop_back();
        } else if (!valid_component(component)) {
            // An empty component gives path not found even in last place, so "DIR\" fails that way
            // and not with file not found.
            return Path{{}, component.empty() ? dos_error::path_not_found : invalid};
        } else {
            path.components.emplace_back(component);
        }
        if (last) break;
        name.remove_prefix(end + 1);
    }
    return path;
}

Drive::Opened Drive::open(std::string_view dos_name, Access access) { return resolve(dos_name, Intent::open, access); }

Drive::Opened Drive::create(std::string_view dos_name) { return resolve(dos_name, Intent::create, Access::read_write); }

Drive::Opened Drive::resolve(std::string_view dos_name, Intent intent, Access access) {
    Path path = parse(dos_name);
    if (path.error) return Opened{-1, path.error};
    // The root itself, or a name that comes back to it, is a directory.
    if (path.components.empty()) return Opened{-1, dos_error::access_denied};
    int base = root();
    if (base < 0) return Opened{-1, dos_error::path_not_found};

    Descriptor dir;
    int current = base;
    // Covers the directories and stops before the last component; with a single component it does
    // not run and the search stays in the root.
    for (std::size_t i = 0; i + 1 < path.components.size(); ++i) {
        auto entry = find_entry(current, path.components[i]);
        if (!entry) return Opened{-1, dos_error::path_not_found};
        struct stat st{};
        if (::fstatat(current, entry->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Opened{-1, dos_error::path_not_found};
        if (S_ISLNK(st.st_mode)) return Opened{-1, dos_error::access_denied};
        if (!S_ISDIR(st.st_mode)) return Opened{-1, dos_error::path_not_found};
        // The checks above choose the error code; O_NOFOLLOW makes the open itself fail if the
        // entry has become a link since.
        int next = ::openat(current, entry->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return Opened{-1, errno == ENOENT ? dos_error::path_not_found : dos_error::access_denied};
        // The previous directory moves into parent, which closes it at the end of this pass. On
        // the first pass that is -1, so the shared root descriptor stays open.
        Descriptor parent{std::exchange(dir.fd, next)};
        current = next;
    }

    const std::string& leaf = path.components.back();
    auto entry = find_entry(current, leaf);
    // O_NONBLOCK keeps the open from hanging should a FIFO have taken the file's place after the
    // check.
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    Descriptor file;
    if (entry) {
        struct stat st{};
        if (::fstatat(current, entry->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Opened{-1, dos_error::file_not_found};
        if (!S_ISREG(st.st_mode)) return Opened{-1, dos_error::access_denied};
        // Creating over an existing file empties it and keeps the host name it already has.
        int flags = intent == Intent::create ? O_RDWR | O_TRUNC : open_flags(access);
        file.fd = ::openat(current, entry->c_str(), flags | common);
    } else if (intent == Intent::create) {
        // O_EXCL: never create through a link that appeared meanwhile.
        file.fd = ::openat(current, upper_case(leaf).c_str(), O_RDWR | O_CREAT | O_EXCL | common, 0666);
    } else {
        return Opened{-1, dos_error::file_not_found};
    }
    if (file.fd < 0) return Opened{-1, errno == ENOENT ? dos_error::file_not_found : dos_error::access_denied};
    struct stat st{};
    // Checks the object actually opened, since the name could have changed hands after the earlier
    // look.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Opened{-1, dos_error::access_denied};
    int flags = ::fcntl(file.fd, F_GETFL);
    // Non-blocking mode served the open alone; later transfers run in the normal mode.
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return Opened{file.release(), 0};
}

} // namespace pc
