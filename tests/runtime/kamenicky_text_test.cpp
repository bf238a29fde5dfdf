// UTF-8 letters as Kamenický bytes, and the UTF-8 decoder beneath.
#include "platform/runtime/kamenicky_text.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using runtime::decode_utf8;
using runtime::kamenicky_byte;

// The letters of Kamenický 80h-ABh in the order of their bytes.
constexpr std::u32string_view letters_in_byte_order =
    U"ČüéďäĎŤčěĚĹÍľĺÄÁÉžŽôöÓůÚýÖÜŠĽÝŘťáíóúňŇŮÔšřŕŔ";

TEST(KamenickyText, EveryByteFrom80hToABhIsALetter) {
    ASSERT_EQ(letters_in_byte_order.size(), 44u);
    for (std::size_t i = 0; i < letters_in_byte_order.size(); ++i)
        EXPECT_EQ(kamenicky_byte(letters_in_byte_order[i]), 0x80 + i) << i;
}

TEST(KamenickyText, OtherCharactersHaveNoByte) {
    for (char32_t c : {U'a', U'ł', U'ő', U'ß', U'€', U'Ç', U'ǎ', U'\u030C'}) EXPECT_FALSE(kamenicky_byte(c)) << static_cast<uint32_t>(c);
}

TEST(Utf8, DecodesAndRefusesWhatIsNotUtf8) {
    struct Case {
        std::string_view bytes;
        std::optional<char32_t> want;
        std::size_t length;
    } cases[] = {
        {"A", U'A', 1},           {"\xC5\xBE", U'ž', 2},      {"\xE2\x82\xAC", U'€', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xC5", {}, 0},          {"\xC0\xAF", {}, 0},          // cut short; overlong
        {"\xED\xA0\x80", {}, 0},  {"\xF4\x90\x80\x80", {}, 0},  // surrogate; beyond U+10FFFF
        {"\x80", {}, 0},          {"\xC5\x41", {}, 0},          // lone continuation; no continuation
        {"\xFF", {}, 0},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(decode_utf8(c.bytes, pos), c.want);
        EXPECT_EQ(pos, c.length);
    }
}

} // namespace
