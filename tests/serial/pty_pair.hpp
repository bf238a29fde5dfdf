#pragma once
// A pseudo-terminal pair for tests: the master side plays the scanner, the
// slave side's path is what the program is told to open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace test {

struct PtyPair {
    PtyPair() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const char* name = ::ptsname(master);
        if (!name) throw std::runtime_error("no pseudo-terminal name");
        slave_path = name;
        // Holding the slave open keeps the pair alive between the program's
        // opens and lets the test look at its settings.
        slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave < 0) throw std::runtime_error("cannot open " + slave_path);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        close_master();
        if (slave >= 0) ::close(slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t n = ::write(master, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("pseudo-terminal write failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // What came back on the master side (an echo, for one).
    std::string drain_master() const {
        std::string got;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }
    termios slave_attributes() const {
        termios t{};
        if (::tcgetattr(slave, &t) != 0) throw std::runtime_error("tcgetattr failed");
        return t;
    }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    int master = -1;
    int slave = -1;
    std::string slave_path;
};

} // namespace test
