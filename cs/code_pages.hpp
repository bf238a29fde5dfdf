#pragma once
// Czech text between Kamenický and code page 852, and without its Czech
// diacritics in either page. Parameter 1 is the text; the result is a new
// string of as many bytes as the text has before its first NUL.
namespace cs {

void CS_KAMLAT(); // Kamenický to code page 852
void CS_LATKAM(); // code page 852 to Kamenický
void CS_REMKAM(); // Kamenický without Czech diacritics
void CS_REMLAT(); // code page 852 without Czech diacritics

} // namespace cs
