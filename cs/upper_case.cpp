#include "cs/upper_case.hpp"

#include "cs/czech_letters.hpp"
#include "cs/text_copy.hpp"

namespace cs {

namespace {
void to_upper(std::span<uint8_t> copy) { translate(copy, kamenicky_to_upper); }
} // namespace

// Its copy always lives in virtual memory, whatever the length.
void CS_UPPKAM() { post_copy_in_segment(to_upper); }

} // namespace cs
