#include "lowlevel/stod.hpp"

#include <array>

#include "xbase/extend.hpp"
#include "xbase/storage.hpp"

namespace lowlevel {

namespace {

constexpr uint16_t date_text_chars = 8;

// Eight blanks name no date: what the run time makes the empty date of.
const xbase::Static<std::array<char, date_text_chars>> no_date_text{{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};

} // namespace

void FT_STOD() {
    xbase::FarPtr text = xbase::_parc(1);
    if (!text.is_null() && xbase::_parclen(1) >= date_text_chars) {
        xbase::_retds(text);
        return;
    }
    xbase::_retds(no_date_text.ptr());
}

} // namespace lowlevel
