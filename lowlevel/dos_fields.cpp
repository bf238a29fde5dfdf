#include "lowlevel/dos_fields.hpp"

#include <cstdint>

#include "xbase/extend.hpp"

namespace lowlevel {

namespace {

// Where a field sits in its word and how its value is shown.
struct Field {
    unsigned shift;
    uint16_t mask;
    int scale;
    int offset;
};

constexpr Field year{9, 0x7F, 1, 1980};
constexpr Field month{5, 0x0F, 1, 0};
constexpr Field day{0, 0x1F, 1, 0};
constexpr Field hours{11, 0x1F, 1, 0};
constexpr Field minutes{5, 0x3F, 1, 0};
constexpr Field seconds{0, 0x1F, 2, 0}; // DOS keeps seconds in two-second steps

// The word from the first two bytes of parameter 1, the terminating NUL
// counting as a byte. An empty string has nothing behind its NUL that is its
// own, so its high byte is taken as 0 rather than read.
uint16_t packed_word() {
    const xbase::FarPtr text = xbase::_parc(1);
    const uint32_t readable = xbase::_parclen(1) == 0 ? 1 : 2;
    const auto bytes = xbase::far_bytes(text, readable);
    const uint16_t high = readable == 2 ? bytes[1] : 0;
    return static_cast<uint16_t>(bytes[0] | (high << 8));
}

bool has_character_parameter() {
    return xbase::_parinfo(0) >= 1 && (xbase::_parinfo(1) & xbase::type_character);
}

// Every value a field can give fits in 16 bits (at most 127 + 1980).
void post_field(const Field& f) {
    if (!has_character_parameter()) {
        xbase::_retni(0);
        return;
    }
    const int bits = (packed_word() >> f.shift) & f.mask;
    xbase::_retni(static_cast<int16_t>(bits * f.scale + f.offset));
}

} // namespace

void lf_dta_year() { post_field(year); }
void lf_dta_mon() { post_field(month); }
void lf_dta_day() { post_field(day); }
void lf_dta_hour() { post_field(hours); }
void lf_dta_min() { post_field(minutes); }
void lf_dta_sec() { post_field(seconds); }

} // namespace lowlevel
