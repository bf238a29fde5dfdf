#pragma once
// The sort weights of the Czech sort key: for each source byte, its key byte
// minus the byte. They are built from the Czech letter table and the order of
// the alphabet: the bytes 00h-40h first, as they are; then a to z, ch a letter
// of its own after h; within a letter small before capital and plain before
// accented, though for a, e, i, o, u, y and z the small accented forms come
// before the capital plain one (a, á, A, Á) while c, d, n, r, s and t keep
// both plain forms first (c, C, č, Č); then 5Bh-60h and 7Bh-7Fh; then the
// letters of 80h-A9h that are not Czech, in the order of their bytes; and
// from AAh on every byte as it is.
#include <array>
#include <cstdint>

#include "cs/czech_letters.hpp"

namespace cs {

namespace sort_order {

// How the forms of one letter follow each other in the key. Small before
// capital and plain before accented, but for some letters the small accented
// forms come before the capital plain one.
enum class FormOrder : uint8_t {
    small_forms_first,  // a, á, A, Á
    plain_forms_first,  // c, C, č, Č
};

struct AlphabetLetter {
    char small;
    FormOrder order;
};

// The letters a to z; a letter without accented forms keys small, capital
// either way.
inline constexpr AlphabetLetter alphabet[] = {
    {'a', FormOrder::small_forms_first}, {'b', FormOrder::plain_forms_first},
    {'c', FormOrder::plain_forms_first}, {'d', FormOrder::plain_forms_first},
    {'e', FormOrder::small_forms_first}, {'f', FormOrder::plain_forms_first},
    {'g', FormOrder::plain_forms_first}, {'h', FormOrder::plain_forms_first},
    {'i', FormOrder::small_forms_first}, {'j', FormOrder::plain_forms_first},
    {'k', FormOrder::plain_forms_first}, {'l', FormOrder::plain_forms_first},
    {'m', FormOrder::plain_forms_first}, {'n', FormOrder::plain_forms_first},
    {'o', FormOrder::small_forms_first}, {'p', FormOrder::plain_forms_first},
    {'q', FormOrder::plain_forms_first}, {'r', FormOrder::plain_forms_first},
    {'s', FormOrder::plain_forms_first}, {'t', FormOrder::plain_forms_first},
    {'u', FormOrder::small_forms_first}, {'v', FormOrder::plain_forms_first},
    {'w', FormOrder::plain_forms_first}, {'x', FormOrder::plain_forms_first},
    {'y', FormOrder::small_forms_first}, {'z', FormOrder::small_forms_first},
};

inline constexpr uint8_t first_letter_key = 0x41;
// The key of the first byte of a ch pair; the h keeps its own value.
inline constexpr uint8_t ch_small_key = 0x5B;   // c h, c H
inline constexpr uint8_t ch_capital_key = 0x5C; // C h, C H

// For each source byte, its key byte minus the byte.
using SortWeights = std::array<int16_t, 256>;

struct Collation {
    SortWeights weights{};
    int next_key = first_letter_key;
    int ch_key = 0; // where the ch pairs landed, to check against the constants

    constexpr void give(uint8_t source) { weights[source] = static_cast<int16_t>(next_key++ - source); }

    // The Czech letters of one case whose plain letter is `plain`, in the
    // table's order.
    constexpr void give_accented(char plain) {
        for (const CzechLetter& letter : czech_letters)
            if (letter.plain == plain) give(letter.kamenicky);
    }

    constexpr void give_letter(const AlphabetLetter& letter) {
        const char small = letter.small;
        const char capital = static_cast<char>(small - ('a' - 'A'));
        give(static_cast<uint8_t>(small));
        if (letter.order == FormOrder::small_forms_first) {
            give_accented(small);
            give(static_cast<uint8_t>(capital));
        } else {
            give(static_cast<uint8_t>(capital));
            give_accented(small);
        }
        give_accented(capital);
    }
};

constexpr Collation collate() {
    Collation c;
    for (const AlphabetLetter& letter : alphabet) {
        c.give_letter(letter);
        if (letter.small == 'h') {
            c.ch_key = c.next_key;
            c.next_key += 2; // the small-c and the capital-C pairs
        }
    }
    ++c.next_key; // 95h: a key that no byte takes
    for (int b = 0x5B; b <= 0x60; ++b) c.give(static_cast<uint8_t>(b));
    for (int b = 0x7B; b <= 0x7F; ++b) c.give(static_cast<uint8_t>(b));
    // The letters of 80h-A9h that are not Czech, in the order of their bytes;
    // the last three land level with AAh-ACh, which keep their own value.
    for (int b = 0x80; b <= 0xA9; ++b)
        if (!is_czech_letter_kamenicky(static_cast<uint8_t>(b))) c.give(static_cast<uint8_t>(b));
    return c;
}

inline constexpr Collation collation = collate();

constexpr bool weights_are_zero_exactly_outside_41_to_A9(const SortWeights& weights) {
    for (int b = 0; b < 256; ++b) {
        bool keyed = b >= 0x41 && b <= 0xA9;
        if ((weights[b] != 0) != keyed) return false;
    }
    return true;
}

constexpr bool keys_fit_a_byte(const SortWeights& weights) {
    for (int b = 0; b < 256; ++b)
        if (b + weights[b] < 0 || b + weights[b] > 0xFF) return false;
    return true;
}

static_assert(collation.ch_key == ch_small_key && ch_capital_key == ch_small_key + 1);
static_assert(collation.next_key == 0xAD, "the keyed bytes end level with ACh");
static_assert(weights_are_zero_exactly_outside_41_to_A9(collation.weights));
static_assert(keys_fit_a_byte(collation.weights));

} // namespace sort_order

// 256 signed 16-bit entries; the key byte of b is b plus the low byte of its
// entry, modulo 256.
inline constexpr const sort_order::SortWeights& sort_weights = sort_order::collation.weights;
inline constexpr uint8_t ch_small_key = sort_order::ch_small_key;     // first byte of c h, c H
inline constexpr uint8_t ch_capital_key = sort_order::ch_capital_key; // first byte of C h, C H

} // namespace cs

