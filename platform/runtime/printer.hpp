#pragma once
// Values as text that the expression reader reads back as the same value:
//
//   "abc"+CHR(13)+CHR(10)   printable ASCII 20h-7Eh (but ") in quotes, any
//                           other byte as CHR(n); "" when empty
//   12  -3  1.50            integers plain, a real with the decimals it carries
//   .T.  .F.  NIL
//   STOD("20240229")        STOD("") for the empty date
//   {1, "a", {}}
//
// A real reads back exactly when its double is the one nearest to its text
// with its decimals, as every literal's is; a sum of reals prints what its
// decimals show. A real of no decimals that an integer can hold reads back
// as that integer.
#include <stdexcept>
#include <string>

#include "platform/runtime/value.hpp"

namespace runtime {

// A value that has no text that would read back: an array nested deeper than
// the reader takes (an array that contains itself is one), a text too long
// to be worth writing, a number that is not finite, a date outside the years
// 100 to 2999.
struct UnprintableValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string print_value(const Value& value);

} // namespace runtime
