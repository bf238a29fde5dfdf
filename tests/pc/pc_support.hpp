#pragma once
// Helpers for driving the simulated PC through its registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/pc/machine.hpp"

namespace pctest {

inline pc::MachineConfig config(std::string_view profile, pc::Adapter adapter = pc::Adapter::vga) {
    pc::MachineConfig c;
    c.profile = pc::find_profile(profile);
    if (!c.profile) throw std::invalid_argument("no profile " + std::string(profile));
    c.adapter = adapter;
    return c;
}

// INT n in the machine's current mode with the registers that `set` loads;
// gives the registers after it.
inline pc::Registers issue(pc::Machine& m, uint8_t number, const std::function<void(pc::Registers&)>& set) {
    set(m.regs());
    m.software_interrupt(number);
    return m.regs();
}

inline void put_bytes(pc::Machine& m, pc::FarPtr at, std::string_view bytes) {
    auto span = m.bytes(at, static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), span.begin());
}

inline std::string get_bytes(pc::Machine& m, pc::FarPtr at, uint32_t length) {
    auto span = m.bytes(at, length);
    return std::string(span.begin(), span.end());
}

// A protected-mode data selector on `length` bytes of extended memory, as the
// run time's fixed memory has.
inline pc::FarPtr extended_buffer(pc::Machine& m, uint32_t offset_in_extended, uint32_t length) {
    auto selector = m.descriptors().allocate(pc::DescriptorOwner::runtime, pc::map::extended_begin + offset_in_extended,
                                             length - 1);
    return pc::FarPtr{0, *selector};
}

// Moves the clock so that the next port access happens at tick `t`.
inline void before_tick(pc::Machine& m, uint64_t t) {
    ASSERT_LT(m.now().count, t);
    m.clock().advance(t - 1 - m.now().count);
}

// A fresh directory that is removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "xnative-pc-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace pctest
