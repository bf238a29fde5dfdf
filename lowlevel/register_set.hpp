#pragma once
// The register set that the interrupt routines take by far pointer: ten
// 16-bit words AX, BX, CX, DX, SI, DI, BP, DS, ES, FLAGS in that order, low
// byte first. The words are raw register contents, never checked.
#include <array>
#include <cstdint>

#include "xbase/types.hpp"

namespace lowlevel {

struct RegisterSet {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;

    static constexpr uint16_t words = 10;
    static constexpr uint16_t bytes = 2 * words;

    // The order of the words in simulated memory.
    static constexpr std::array<uint16_t RegisterSet::*, words> order{
        &RegisterSet::ax, &RegisterSet::bx, &RegisterSet::cx, &RegisterSet::dx, &RegisterSet::si,
        &RegisterSet::di, &RegisterSet::bp, &RegisterSet::ds, &RegisterSet::es, &RegisterSet::flags};

    // All ten words at `at`; a range that does not fit is a fault.
    static RegisterSet load(xbase::FarPtr at);
    void store(xbase::FarPtr at) const;

    friend bool operator==(const RegisterSet&, const RegisterSet&) = default;
};

} // namespace lowlevel
