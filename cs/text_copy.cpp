#include "cs/text_copy.hpp"

#include <cstring>

#include "xbase/extend.hpp"
#include "xbase/storage.hpp"

namespace cs {

namespace {

using xbase::FarPtr;

// The longest text that the call's own buffer holds with its NUL.
constexpr uint32_t local_buffer_bytes = 256;

// Copies the text and its NUL to `buffer`, then rewrites the copy.
void copy_and_rewrite(FarPtr text, FarPtr buffer, uint32_t length, Rewrite rewrite) {
    auto source = xbase::far_bytes(text, length + 1);
    auto copy = xbase::far_bytes(buffer, length + 1);
    std::memcpy(copy.data(), source.data(), length + 1);
    rewrite(copy);
}

void post_local_or_fixed(FarPtr text, uint32_t length, Rewrite rewrite) {
    if (length < local_buffer_bytes) {
        xbase::Local<local_buffer_bytes> buffer;
        copy_and_rewrite(text, buffer.ptr(), length, rewrite);
        xbase::_retc(buffer.ptr());
        return;
    }
    FarPtr block = xbase::_xgrab(length + 1);
    copy_and_rewrite(text, block, length, rewrite);
    xbase::_retc(block);
    xbase::_xfree(block);
}

} // namespace

void post_copy_local_or_fixed(Rewrite rewrite) {
    FarPtr text = xbase::_parc(1);
    if (text.is_null()) {
        xbase::_retc({});
        return;
    }
    post_local_or_fixed(text, xbase::far_strlen(text), rewrite);
}

void post_copy_in_segment(Rewrite rewrite) {
    FarPtr text = xbase::_parc(1);
    if (text.is_null()) {
        xbase::_retc({});
        return;
    }
    uint32_t length = xbase::far_strlen(text);
    uint16_t handle = xbase::_xvalloc(length + 1, 0);
    FarPtr segment = xbase::_xvlock(handle);
    if (segment.is_null()) {
        // The run time cannot bring in the segment it has just given. Give it
        // back (no lock was counted) and make the copy where the other text
        // functions make theirs, so the caller still gets the whole result.
        xbase::_xvfree(handle);
        post_local_or_fixed(text, length, rewrite);
        return;
    }
    copy_and_rewrite(text, segment, length, rewrite);
    // _retc copies the result, so the segment may move or go right after.
    xbase::_retc(segment);
    xbase::_xvunlock(handle);
    xbase::_xvfree(handle);
}

void translate(std::span<uint8_t> copy, const std::array<uint8_t, 256>& map) {
    uint8_t* at = copy.data();
    uint8_t* const end = at + copy.size() - 1;
    // A word at a time: each word is read whole before any of it is written,
    // so no load waits on the store just made beside it.
    for (; end - at >= 8; at += 8) {
        uint8_t word[8];
        std::memcpy(word, at, 8);
        for (uint8_t& b : word) b = map[b];
        std::memcpy(at, word, 8);
    }
    for (; at < end; ++at) *at = map[*at];
}

} // namespace cs
