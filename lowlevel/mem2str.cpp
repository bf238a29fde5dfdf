#include "lowlevel/mem2str.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "lowlevel/dpmi.hpp"
#include "lowlevel/run_mode.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace lowlevel {

namespace {

using xbase::FarPtr;

constexpr int argument_count = 3;
constexpr uint32_t paragraph_bytes = 16;
constexpr uint16_t highest_segment = 0xFFFF;
constexpr uint32_t one_megabyte = 0x100000;
constexpr uint32_t real_mode_top = 0x10FFF0; // FFFF:FFFF + 1

bool numeric(int n) { return (xbase::_parinfo(n) & xbase::type_numeric) != 0; }

bool arguments_are_numbers() {
    if (xbase::_parinfo(0) < argument_count) return false;
    for (int n = 1; n <= argument_count; ++n)
        if (!numeric(n)) return false;
    return true;
}

uint16_t word_argument(int n) { return static_cast<uint16_t>(xbase::_parni(n)); }

uint32_t linear_address(uint16_t segment, uint16_t offset) { return (uint32_t{segment} << 4) + offset; }

// The 8086 and 80186 have twenty address lines, so real-mode addresses wrap
// at 1 MB; they are also the processors that push SP after decrementing it.
bool addresses_wrap_at_1mb() {
    xbase::push_sp();
    return xbase::pop() != xbase::cpu().sp;
}

// How many bytes of the source lie below `top`; none of the rest is read.
uint16_t bytes_below(uint32_t top, uint32_t linear, uint16_t length) {
    if (linear >= top) return 0;
    return static_cast<uint16_t>(std::min<uint32_t>(length, top - linear));
}

// A real-mode address of `linear` (below 10FFF0h) from which the copy never
// passes the end of the segment: its offset is below 16, or, from FFFF0h
// on, it lies in segment FFFFh, whose end is the top itself.
FarPtr real_mode_address(uint32_t linear) {
    auto segment = static_cast<uint16_t>(std::min<uint32_t>(linear / paragraph_bytes, highest_segment));
    return FarPtr{static_cast<uint16_t>(linear - segment * paragraph_bytes), segment};
}

// Ascending, a word at a time and then the odd byte, as MOVSW and MOVSB do.
void copy_words_then_byte(FarPtr destination, FarPtr source, uint16_t length) {
    if (length == 0) return;
    auto from = xbase::far_bytes(source, length);
    auto to = xbase::far_bytes(destination, length);
    std::size_t at = 0;
    for (std::size_t words = length / 2u; words > 0; --words, at += 2) {
        to[at] = from[at];
        to[at + 1] = from[at + 1];
    }
    if (length % 2u) to[at] = from[at];
}

// Real mode: through segment:offset itself, brought to a form that does not
// wrap within the segment.
uint16_t copy_in_real_mode(FarPtr block, uint16_t segment, uint16_t offset, uint16_t length) {
    uint32_t linear = linear_address(segment, offset);
    uint32_t top = real_mode_top;
    if (linear + length > one_megabyte && addresses_wrap_at_1mb()) top = one_megabyte;
    uint16_t copied = bytes_below(top, linear, length);
    copy_words_then_byte(block, real_mode_address(linear), copied);
    return copied;
}

// Protected mode: through a selector of the host on the same linear bytes,
// freed right after the copy. Nothing when the host makes no selector.
std::optional<uint16_t> copy_in_protected_mode(FarPtr block, uint16_t segment, uint16_t offset, uint16_t length) {
    uint16_t selector = ll_make_selector(segment, offset, length);
    if (selector == 0) return std::nullopt;
    uint16_t copied = bytes_below(real_mode_top, linear_address(segment, offset), length);
    copy_words_then_byte(block, FarPtr{0, selector}, copied);
    ll_free_selector(selector);
    return copied;
}

void post_empty_string() { xbase::_retclen({}, 0); }

} // namespace

void LL_MEM2STR() {
    if (!arguments_are_numbers()) {
        post_empty_string();
        return;
    }
    uint16_t segment = word_argument(1);
    uint16_t offset = word_argument(2);
    uint16_t length = word_argument(3);

    FarPtr block = xbase::_xgrab(length);
    std::optional<uint16_t> copied = ll_run_mode() == run_mode_real
                                         ? copy_in_real_mode(block, segment, offset, length)
                                         : copy_in_protected_mode(block, segment, offset, length);
    if (!copied) {
        xbase::_xfree(block);
        post_empty_string();
        return;
    }
    xbase::_retclen(block, *copied);
    xbase::_xfree(block);
}

} // namespace lowlevel
