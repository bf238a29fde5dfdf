#pragma once
// The copy that every Czech text function works on: parameter 1 up to its
// first NUL, copied with that NUL into a buffer of the call, rewritten there
// in one pass and posted. Parameter 1 itself is never written. A missing or
// non-character parameter gives the empty string and takes no buffer.
#include <array>
#include <cstdint>
#include <span>

namespace cs {

// Rewrites the copy in place. `copy` is the text and the NUL behind it; the
// NUL is there to be read (a look-ahead ends on it), never to be written.
using Rewrite = void (*)(std::span<uint8_t> copy);

// The copy lives in the call's 256-byte buffer for a text of up to 255
// bytes, in a fixed block of length + 1 bytes from _xgrab beyond that.
void post_copy_local_or_fixed(Rewrite rewrite);

// The copy lives in a virtual-memory segment of length + 1 bytes, whatever
// the length, locked only while the copy is made, rewritten and posted.
void post_copy_in_segment(Rewrite rewrite);

// Each byte of the copy before its NUL through a 256-entry map, each place
// looked up and written once, a word of eight bytes at a time.
void translate(std::span<uint8_t> copy, const std::array<uint8_t, 256>& map);

} // namespace cs
