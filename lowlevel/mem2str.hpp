#pragma once
// LL_MEM2STR(segment, offset, length): the length bytes of memory at the
// real-mode address segment:offset as a new string, bytes of value 0 kept.
// The three numbers are read as unsigned 16-bit words, and the segment is a
// paragraph number in either run mode: real mode reads through the address
// itself, protected mode through a temporary selector on the same bytes.
//
// The source is the stretch at linear address segment * 16 + offset, the
// same bytes in both run modes:
// - in real mode it runs on past the end of its segment, as the selector of
//   protected mode does, instead of wrapping to the start of the segment;
// - it ends at the top of what a real-mode address can name, 10FFF0h
//   (FFFF:FFFF + 1), or at 1 MB on a processor with twenty address lines,
//   where FFFF:0010 is 0:0 again. Nothing from the top on is read: the
//   string stops there, shorter than the length asked for, so a caller can
//   tell a cut copy from a full one.
//
// Fewer than three arguments, or a non-numeric one among them, gives "" and
// takes nothing. The block for the copy is taken before anything else, of
// the length as asked: above 64504 bytes (every negative length from -1 to
// -1031 among them) the run time ends the program with error 5304 before any
// memory is read. In protected mode a selector the host refuses gives "".

namespace lowlevel {

void LL_MEM2STR();

} // namespace lowlevel
