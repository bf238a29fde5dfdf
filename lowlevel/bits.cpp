/*
 * Tests one bit of a number, checking argument count, types and range before the shift.
 */
#include "lowlevel/bits.hpp"

#include <cstdint>

#include "xbase/extend.hpp"

namespace lowlevel {

namespace {

constexpr int argument_count = 2;
constexpr uint16_t highest_bit = 15;

bool numeric(int n) { return (xbase::_parinfo(n) & xbase::type_numeric) != 0; }

bool bit_is_on() {
    if (xbase::_parinfo(0) < argument_count) return false;
    if (!numeric(1) || !numeric(2)) return false;
    // As an unsigned word -1 becomes 65535, so the single upper check also rejects negatives.
    auto bit = static_cast<uint16_t>(xbase::_parni(2));
    if (bit > highest_bit) return false;
    auto value = static_cast<uint16_t>(xbase::_parni(1));
    return (value & (1u << bit)) != 0;
}

} // namespace

void LL_ISBITON() { xbase::_retl(bit_is_on() ? 1 : 0); }

} // namespace lowlevel
