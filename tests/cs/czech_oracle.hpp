#pragma once
// What the Czech text functions must give, written out as the system's
// documentation lists it, independently of the tables in cs/: the tests
// compare every byte against these.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cs_test {

struct LetterRow {
    const char* letter; // UTF-8
    uint8_t kamenicky;
    uint8_t cp852;
    char plain;
};

inline constexpr LetterRow letter_rows[] = {
    {"Á", 0x8F, 0xB5, 'A'}, {"á", 0xA0, 0xA0, 'a'}, {"Č", 0x80, 0xAC, 'C'}, {"č", 0x87, 0x9F, 'c'},
    {"Ď", 0x85, 0xD2, 'D'}, {"ď", 0x83, 0xD4, 'd'}, {"É", 0x90, 0x90, 'E'}, {"é", 0x82, 0x82, 'e'},
    {"Ě", 0x89, 0xB7, 'E'}, {"ě", 0x88, 0xD8, 'e'}, {"Í", 0x8B, 0xD6, 'I'}, {"í", 0xA1, 0xA1, 'i'},
    {"Ň", 0xA5, 0xD5, 'N'}, {"ň", 0xA4, 0xE5, 'n'}, {"Ó", 0x95, 0xE0, 'O'}, {"ó", 0xA2, 0xA2, 'o'},
    {"Ř", 0x9E, 0xFC, 'R'}, {"ř", 0xA9, 0xFD, 'r'}, {"Š", 0x9B, 0xE6, 'S'}, {"š", 0xA8, 0xE7, 's'},
    {"Ť", 0x86, 0x9B, 'T'}, {"ť", 0x9F, 0x9C, 't'}, {"Ú", 0x97, 0xE9, 'U'}, {"ú", 0xA3, 0xA3, 'u'},
    {"Ů", 0xA6, 0xDE, 'U'}, {"ů", 0x96, 0x85, 'u'}, {"Ý", 0x9D, 0xED, 'Y'}, {"ý", 0x98, 0xEC, 'y'},
    {"Ž", 0x92, 0xA6, 'Z'}, {"ž", 0x91, 0xA7, 'z'},
};

// Small Czech letter, its capital, in Kamenický.
inline constexpr std::pair<uint8_t, uint8_t> upper_rows[] = {
    {0xA0, 0x8F}, {0x87, 0x80}, {0x83, 0x85}, {0x82, 0x90}, {0x88, 0x89},
    {0xA1, 0x8B}, {0xA4, 0xA5}, {0xA2, 0x95}, {0xA9, 0x9E}, {0xA8, 0x9B},
    {0x9F, 0x86}, {0xA3, 0x97}, {0x96, 0xA6}, {0x98, 0x9D}, {0x91, 0x92},
};

// The key table: the first key byte of a row and the source bytes that take
// it and the keys after it, in key order. Bytes of no row key as themselves.
struct KeyRow {
    uint8_t first_key;
    std::vector<uint8_t> sources;
};

inline const std::vector<KeyRow>& key_rows() {
    static const std::vector<KeyRow> rows = {
        {0x41, {0x61, 0xA0, 0x41, 0x8F}},
        {0x45, {0x62, 0x42}},
        {0x47, {0x63, 0x43, 0x87, 0x80}},
        {0x4B, {0x64, 0x44, 0x83, 0x85}},
        {0x4F, {0x65, 0x82, 0x88, 0x45, 0x90, 0x89}},
        {0x55, {0x66, 0x46}},
        {0x57, {0x67, 0x47}},
        {0x59, {0x68, 0x48}},
        {0x5D, {0x69, 0xA1, 0x49, 0x8B}},
        {0x61, {0x6A, 0x4A}},
        {0x63, {0x6B, 0x4B}},
        {0x65, {0x6C, 0x4C}},
        {0x67, {0x6D, 0x4D}},
        {0x69, {0x6E, 0x4E, 0xA4, 0xA5}},
        {0x6D, {0x6F, 0xA2, 0x4F, 0x95}},
        {0x71, {0x70, 0x50}},
        {0x73, {0x71, 0x51}},
        {0x75, {0x72, 0x52, 0xA9, 0x9E}},
        {0x79, {0x73, 0x53, 0xA8, 0x9B}},
        {0x7D, {0x74, 0x54, 0x9F, 0x86}},
        {0x81, {0x75, 0xA3, 0x96, 0x55, 0x97, 0xA6}},
        {0x87, {0x76, 0x56}},
        {0x89, {0x77, 0x57}},
        {0x8B, {0x78, 0x58}},
        {0x8D, {0x79, 0x98, 0x59, 0x9D}},
        {0x91, {0x7A, 0x91, 0x5A, 0x92}},
        {0x96, {0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60}},
        {0x9C, {0x7B, 0x7C, 0x7D, 0x7E, 0x7F}},
        {0xA1, {0x81, 0x84, 0x8A, 0x8C, 0x8D, 0x8E, 0x93, 0x94, 0x99, 0x9A, 0x9C, 0xA7}},
    };
    return rows;
}

using ByteMap = std::array<uint8_t, 256>;

inline ByteMap identity() {
    ByteMap m{};
    for (int b = 0; b < 256; ++b) m[b] = static_cast<uint8_t>(b);
    return m;
}

enum class Column { kamenicky, cp852, plain };

inline uint8_t column(const LetterRow& r, Column c) {
    switch (c) {
    case Column::kamenicky: return r.kamenicky;
    case Column::cp852: return r.cp852;
    case Column::plain: return static_cast<uint8_t>(r.plain);
    }
    return 0;
}

// Each byte of the `from` column replaced by the byte of the `to` column.
inline ByteMap letter_map(Column from, Column to) {
    ByteMap m = identity();
    for (const auto& r : letter_rows) m[column(r, from)] = column(r, to);
    return m;
}

inline ByteMap upper_map() {
    ByteMap m = identity();
    for (int b = 'a'; b <= 'z'; ++b) m[b] = static_cast<uint8_t>(b - 0x20);
    for (auto [small, capital] : upper_rows) m[small] = capital;
    return m;
}

// The key byte of each byte alone (the ch rule aside).
inline ByteMap key_map() {
    ByteMap m = identity();
    for (const auto& row : key_rows())
        for (std::size_t i = 0; i < row.sources.size(); ++i)
            m[row.sources[i]] = static_cast<uint8_t>(row.first_key + i);
    return m;
}

inline std::string mapped(const std::string& text, const ByteMap& m) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(m[static_cast<uint8_t>(c)]);
    return out;
}

inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Every byte value but the NUL, 01h to FFh, once each.
inline std::string every_byte() {
    std::string s;
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

} // namespace cs_test
