/*
 * Converts between UTF-8, code points and the bytes of the code page. One table of pairs serves
 * the step from letter to byte, and it holds no ASCII, so a caller must deal with characters below
 * 80h before it asks for a byte. Decoding takes one sequence a call and moves the caller's
 * position only on success, which lets an error still point at the start of the bad sequence.
 */
#include "platform/runtime/kamenicky_text.hpp"

#include <array>

namespace runtime {

namespace {

struct Letter {
    char32_t code_point;
    uint8_t kamenicky;
};

// Every byte 80h-ABh of Kamenický is a letter; these are all of them.
constexpr std::array<Letter, 44> letters{{
    // The Czech letters.
    {U'Á', 0x8F}, {U'á', 0xA0}, {U'Č', 0x80}, {U'č', 0x87}, {U'Ď', 0x85}, {U'ď', 0x83},
    {U'É', 0x90}, {U'é', 0x82}, {U'Ě', 0x89}, {U'ě', 0x88}, {U'Í', 0x8B}, {U'í', 0xA1},
    {U'Ň', 0xA5}, {U'ň', 0xA4}, {U'Ó', 0x95}, {U'ó', 0xA2}, {U'Ř', 0x9E}, {U'ř', 0xA9},
    {U'Š', 0x9B}, {U'š', 0xA8}, {U'Ť', 0x86}, {U'ť', 0x9F}, {U'Ú', 0x97}, {U'ú', 0xA3},
    {U'Ů', 0xA6}, {U'ů', 0x96}, {U'Ý', 0x9D}, {U'ý', 0x98}, {U'Ž', 0x92}, {U'ž', 0x91},
    // The Slovak and German letters.
    {U'ü', 0x81}, {U'ä', 0x84}, {U'Ĺ', 0x8A}, {U'ľ', 0x8C}, {U'ĺ', 0x8D}, {U'Ä', 0x8E},
    {U'ô', 0x93}, {U'ö', 0x94}, {U'Ö', 0x99}, {U'Ü', 0x9A}, {U'Ľ', 0x9C}, {U'Ô', 0xA7},
    {U'ŕ', 0xAA}, {U'Ŕ', 0xAB},
}};

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

std::optional<uint8_t> kamenicky_byte(char32_t letter) {
    for (const auto& l : letters)
        if (l.code_point == letter) return l.kamenicky;
    return std::nullopt;
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    // The end of the text and a malformed sequence both give nothing; a caller tells them apart by
    // comparing pos with the size.
    if (pos >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    char32_t value;
    char32_t least;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // The subtraction cannot wrap, since pos was found to be below the size above.
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        if (!continuation(c)) return std::nullopt;
        // Each following byte adds six bits: C4 8D starts with 4, and 4 * 64 + 0Dh gives 10Dh, the
        // letter č.
        value = (value << 6) | (c & 0x3Fu);
    }
    // C1 81 would decode to 41h, which is below the least value of 80h for two bytes, so it is
    // refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

std::string encode_utf8(char32_t c) {
    std::string out;
    auto byte = [&](char32_t b) { out.push_back(static_cast<char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace runtime
