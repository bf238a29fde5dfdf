#pragma once
// Text typed in UTF-8 as the run time stores it: Kamenický bytes. The letters
// that the code page holds at 80h-ABh (the 30 Czech letters and the Slovak and
// German ones beside them) are the only non-ASCII characters it can store.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The Kamenický byte of a letter, or nothing when the code page has none.
std::optional<uint8_t> kamenicky_byte(char32_t letter);

// Decodes the UTF-8 sequence at text[pos]; on success moves pos past it.
// Overlong forms, surrogates and code points beyond U+10FFFF are refused.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// The UTF-8 bytes of a code point (for messages).
std::string encode_utf8(char32_t code_point);

} // namespace runtime
