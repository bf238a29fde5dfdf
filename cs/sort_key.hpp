#pragma once
// The Czech sort key of Kamenický text: one key byte for each byte before the
// first NUL, so that a plain byte-by-byte comparison of keys puts texts in
// Czech alphabetical order, with ch a letter of its own between h and i.
namespace cs {

void CS_ORDKAM();

} // namespace cs
