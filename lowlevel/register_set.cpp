/*
 * Converts a register set to and from its 20-byte image in memory, both directions walking the
 * same order table so that they agree; AX = 1234h lies there as 34h, 12h.
 */
#include "lowlevel/register_set.hpp"

#include "xbase/extend.hpp"

namespace lowlevel {

RegisterSet RegisterSet::load(xbase::FarPtr at) {
    auto raw = xbase::far_bytes(at, bytes);
    RegisterSet set;
    for (std::size_t i = 0; i < words; ++i)
        set.*order[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return set;
}

void RegisterSet::store(xbase::FarPtr at) const {
    auto raw = xbase::far_bytes(at, bytes);
    for (std::size_t i = 0; i < words; ++i) {
        raw[2 * i] = static_cast<uint8_t>(this->*order[i]);
        raw[2 * i + 1] = static_cast<uint8_t>(this->*order[i] >> 8);
    }
}

} // namespace lowlevel
