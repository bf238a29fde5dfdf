#include "cs/sort_key.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cs/sort_weights.hpp"
#include "cs/text_copy.hpp"

namespace cs {

namespace {

// The key byte of each byte alone: the byte plus the low byte of its weight.
constexpr std::array<uint8_t, 256> build_key_bytes() {
    std::array<uint8_t, 256> keys{};
    for (int b = 0; b < 256; ++b) keys[b] = static_cast<uint8_t>((b + sort_weights[b]) & 0xFF);
    return keys;
}

constexpr std::array<uint8_t, 256> key_bytes = build_key_bytes();

// The walk takes eight bytes at a time as one 64-bit word, byte k of the text
// in bits 8k to 8k+7 on every host. Byte masks carry their answer in the top
// bit of each byte.
using Word = uint64_t;
constexpr std::size_t word_bytes = sizeof(Word);
constexpr Word each_byte(uint8_t b) { return 0x0101010101010101u * b; }
constexpr Word top_bits = each_byte(0x80);

Word load_word(const uint8_t* bytes) {
    Word w = 0;
    for (std::size_t k = 0; k < word_bytes; ++k) w |= Word{bytes[k]} << (8 * k);
    return w;
}

void store_word(uint8_t* bytes, Word w) {
    for (std::size_t k = 0; k < word_bytes; ++k) bytes[k] = static_cast<uint8_t>(w >> (8 * k));
}

// The top bit of each byte of x that is zero, exactly (no borrow between bytes).
constexpr Word zero_bytes(Word x) {
    const Word low_bits = each_byte(0x7F);
    return ~(((x & low_bits) + low_bits) | x) & top_bits;
}

// c or C, and h or H: the two differ only in bit 5, which OR-ing sets.
constexpr Word c_bytes(Word w) { return zero_bytes((w | each_byte(0x20)) ^ each_byte('c')); }
constexpr Word h_bytes(Word w) { return zero_bytes((w | each_byte(0x20)) ^ each_byte('h')); }

// A byte mask from top bits to whole bytes.
constexpr Word whole_bytes(Word mask) { return (mask >> 7) * 0xFF; }

// The key of a text, a word at a time, in one pass from the left over the
// text before its NUL.
//
// Which bytes form ch pairs needs no walk of its own: a pair begins at every c
// or C that an h or H follows, as the source bytes stand, since the byte that
// a pair passes over is an h and so never itself begins one; the byte after
// a pair's first is its h. The byte after the text is the NUL, never an h, so
// a c or C at the end keys alone. Each byte gets its key from the weights,
// the first byte of a pair its pair key instead, and the h of a pair keeps
// its own value; each place is written once.
class SortKeyWalk {
public:
    explicit SortKeyWalk(std::span<uint8_t> copy) : at_(copy.data()), end_(copy.data() + copy.size() - 1) {}

    void run() {
        for (; end_ - at_ >= static_cast<std::ptrdiff_t>(word_bytes); at_ += word_bytes) key_word(at_);
        if (at_ == end_) return;
        // The last bytes in a word of their own, the NUL and zeros behind
        // them, none of which is a c or an h.
        const auto count = static_cast<std::size_t>(end_ - at_);
        uint8_t last[word_bytes + 1] = {};
        std::memcpy(last, at_, count);
        key_word(last);
        std::memcpy(at_, last, count);
    }

private:
    // Eight bytes at `at`, and the byte after them still a source byte.
    void key_word(uint8_t* at) {
        uint8_t bytes[word_bytes + 1];
        std::memcpy(bytes, at, word_bytes + 1); // and the byte after them, still a source byte
        uint8_t single_keys[word_bytes];
        for (std::size_t k = 0; k < word_bytes; ++k) single_keys[k] = key_bytes[bytes[k]];

        const Word source = load_word(bytes);
        const Word keys = load_word(single_keys);
        const Word next = (source >> 8) | (Word{bytes[word_bytes]} << (8 * word_bytes - 8));

        const Word pair_first = c_bytes(source) & h_bytes(next);
        const Word pair_second = (pair_first << 8) | pair_continues_;
        pair_continues_ = pair_first >> (8 * word_bytes - 8);

        // c keys as ch_small_key, C one above it: bit 5 is clear in C.
        const Word pair_keys = each_byte(ch_small_key) + ((~source >> 5) & each_byte(1));

        const Word first = whole_bytes(pair_first);
        const Word second = whole_bytes(pair_second);
        store_word(at, (keys & ~(first | second)) | (pair_keys & first) | (source & second));
    }

    uint8_t* at_;
    uint8_t* const end_;       // the NUL
    Word pair_continues_ = 0;  // top bit of byte 0: the next word begins with the h of a pair
};

static_assert(ch_capital_key == ch_small_key + 1 && ('C' & 0x20) == 0 && ('c' & 0x20) != 0);

void rewrite_as_sort_key(std::span<uint8_t> copy) { SortKeyWalk(copy).run(); }

} // namespace

void CS_ORDKAM() { post_copy_local_or_fixed(rewrite_as_sort_key); }

} // namespace cs
