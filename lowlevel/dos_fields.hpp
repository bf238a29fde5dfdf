#pragma once
// Fields of the DOS packed date and time words that directory entries carry.
// The caller hands the word over as the first two bytes of a string, low
// byte first.
namespace lowlevel {

void lf_dta_year();  // _LFDTAYEAR: bits 15-9 of a date word + 1980
void lf_dta_mon();   // _LFDTAMON:  bits 8-5 of a date word
void lf_dta_day();   // _LFDTADAY:  bits 4-0 of a date word
void lf_dta_hour();  // _LFDTAHOUR: bits 15-11 of a time word
void lf_dta_min();   // _LFDTAMIN:  bits 10-5 of a time word
void lf_dta_sec();   // _LFDTASEC:  bits 4-0 of a time word, times 2

} // namespace lowlevel
