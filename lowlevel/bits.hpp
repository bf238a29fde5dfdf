#pragma once
// LL_ISBITON(value, bit): .T. when bit `bit` (0 the least significant, to
// 15) of the low 16 bits of `value` is set. Both are read as 16-bit words,
// so -1 has all sixteen bits set and 65536 none. A bit number above 15 as an
// unsigned word (16, or -1), fewer than two arguments or a non-numeric one
// gives .F.; the result is never NIL.

namespace lowlevel {

void LL_ISBITON();

} // namespace lowlevel
