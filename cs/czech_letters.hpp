#pragma once
// The Czech letter table: the 30 accented letters of Czech with their bytes in
// Kamenický (KEYBCS2) and in code page 852 and the plain ASCII letter each
// becomes without its diacritic. Every Czech text function of the layer maps
// through this one table; a byte that is not in a function's source column
// passes unchanged (the Slovak and German letters included).
#include <array>
#include <cstddef>
#include <cstdint>

namespace cs {

struct CzechLetter {
    uint8_t kamenicky;
    uint8_t cp852;
    char plain;
};

// Letter by letter, the capital first and its small form right after it:
// the upper-case mapping pairs each odd row with the row before it.
inline constexpr std::array<CzechLetter, 30> czech_letters{{
    {0x8F, 0xB5, 'A'}, // Á
    {0xA0, 0xA0, 'a'}, // á
    {0x80, 0xAC, 'C'}, // Č
    {0x87, 0x9F, 'c'}, // č
    {0x85, 0xD2, 'D'}, // Ď
    {0x83, 0xD4, 'd'}, // ď
    {0x90, 0x90, 'E'}, // É
    {0x82, 0x82, 'e'}, // é
    {0x89, 0xB7, 'E'}, // Ě
    {0x88, 0xD8, 'e'}, // ě
    {0x8B, 0xD6, 'I'}, // Í
    {0xA1, 0xA1, 'i'}, // í
    {0xA5, 0xD5, 'N'}, // Ň
    {0xA4, 0xE5, 'n'}, // ň
    {0x95, 0xE0, 'O'}, // Ó
    {0xA2, 0xA2, 'o'}, // ó
    {0x9E, 0xFC, 'R'}, // Ř
    {0xA9, 0xFD, 'r'}, // ř
    {0x9B, 0xE6, 'S'}, // Š
    {0xA8, 0xE7, 's'}, // š
    {0x86, 0x9B, 'T'}, // Ť
    {0x9F, 0x9C, 't'}, // ť
    {0x97, 0xE9, 'U'}, // Ú
    {0xA3, 0xA3, 'u'}, // ú
    {0xA6, 0xDE, 'U'}, // Ů
    {0x96, 0x85, 'u'}, // ů
    {0x9D, 0xED, 'Y'}, // Ý
    {0x98, 0xEC, 'y'}, // ý
    {0x92, 0xA6, 'Z'}, // Ž
    {0x91, 0xA7, 'z'}, // ž
}};

// A byte-for-byte mapping: the byte at index b replaces b.
using ByteMap = std::array<uint8_t, 256>;

namespace detail {

constexpr ByteMap identity_map() {
    ByteMap map{};
    for (std::size_t b = 0; b < map.size(); ++b) map[b] = static_cast<uint8_t>(b);
    return map;
}

template <class From, class To>
constexpr ByteMap letter_map(From from, To to) {
    ByteMap map = identity_map();
    for (const CzechLetter& letter : czech_letters) map[from(letter)] = to(letter);
    return map;
}

constexpr uint8_t kamenicky_of(const CzechLetter& l) { return l.kamenicky; }
constexpr uint8_t cp852_of(const CzechLetter& l) { return l.cp852; }
constexpr uint8_t plain_of(const CzechLetter& l) { return static_cast<uint8_t>(l.plain); }

constexpr bool is_small_plain(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_capital_plain(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool columns_are_functions() {
    for (std::size_t i = 0; i < czech_letters.size(); ++i)
        for (std::size_t j = i + 1; j < czech_letters.size(); ++j)
            if (czech_letters[i].kamenicky == czech_letters[j].kamenicky ||
                czech_letters[i].cp852 == czech_letters[j].cp852)
                return false;
    return true;
}

constexpr bool rows_pair_capital_with_small() {
    for (std::size_t i = 0; i < czech_letters.size(); i += 2)
        if (!is_capital_plain(czech_letters[i].plain) ||
            czech_letters[i + 1].plain != czech_letters[i].plain + ('a' - 'A'))
            return false;
    return true;
}

constexpr ByteMap kamenicky_upper_map() {
    ByteMap map = identity_map();
    for (char c = 'a'; c <= 'z'; ++c)
        map[static_cast<uint8_t>(c)] = static_cast<uint8_t>(c - ('a' - 'A'));
    for (std::size_t i = 0; i < czech_letters.size(); i += 2)
        map[czech_letters[i + 1].kamenicky] = czech_letters[i].kamenicky;
    return map;
}

} // namespace detail

static_assert(detail::columns_are_functions(), "each column names a byte once");
static_assert(detail::rows_pair_capital_with_small(), "rows come as capital, small");

// The four mappings of the code-page functions, and the upper case of
// Kamenický text: a to z and the small Czech letters to their capitals.
inline constexpr ByteMap kamenicky_to_cp852 = detail::letter_map(detail::kamenicky_of, detail::cp852_of);
inline constexpr ByteMap cp852_to_kamenicky = detail::letter_map(detail::cp852_of, detail::kamenicky_of);
inline constexpr ByteMap kamenicky_to_plain = detail::letter_map(detail::kamenicky_of, detail::plain_of);
inline constexpr ByteMap cp852_to_plain = detail::letter_map(detail::cp852_of, detail::plain_of);
inline constexpr ByteMap kamenicky_to_upper = detail::kamenicky_upper_map();

// Whether a Kamenický byte is one of the table's letters.
constexpr bool is_czech_letter_kamenicky(uint8_t b) {
    for (const CzechLetter& letter : czech_letters)
        if (letter.kamenicky == b) return true;
    return false;
}

} // namespace cs
