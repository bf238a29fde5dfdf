#include "cs/code_pages.hpp"

#include "cs/czech_letters.hpp"
#include "cs/text_copy.hpp"

namespace cs {

namespace {
void to_cp852(std::span<uint8_t> copy) { translate(copy, kamenicky_to_cp852); }
void to_kamenicky(std::span<uint8_t> copy) { translate(copy, cp852_to_kamenicky); }
void kamenicky_plain(std::span<uint8_t> copy) { translate(copy, kamenicky_to_plain); }
void cp852_plain(std::span<uint8_t> copy) { translate(copy, cp852_to_plain); }
} // namespace

void CS_KAMLAT() { post_copy_local_or_fixed(to_cp852); }
void CS_LATKAM() { post_copy_local_or_fixed(to_kamenicky); }
// The one of the four whose copy lives in virtual memory.
void CS_REMKAM() { post_copy_in_segment(kamenicky_plain); }
void CS_REMLAT() { post_copy_local_or_fixed(cp852_plain); }

} // namespace cs
