#pragma once
// The expression reader: xBase expressions as xcall and tests write them.
//
//   calls        CS_KAMLAT("text"), BC1(,5)       an omitted argument is NIL
//   references   F(@name)                          only as an argument
//   literals     "text" 'text' 12 -3 1.50 .T. .F. NIL {1, "a", {}}
//   operators    a + b (strings or numbers), a - b, -a (numbers)
//   variables    name, ALIAS->NAME, name := value, a[i], a[i][j] := value
//   built-ins    CHR(n), STOD("YYYYMMDD")
//
// Names are case-insensitive. Functions resolve through the symbol table when
// the text is read, so an unknown name is an error before anything runs.
// UTF-8 letters in a literal are stored as their Kamenický bytes.
#include <string_view>

#include "platform/runtime/expression.hpp"
#include "platform/runtime/symbols.hpp"

namespace runtime {

// Parses one expression; a text that is not one is an ExpressionError.
Expression read_expression(std::string_view text, const SymbolTable& symbols);

} // namespace runtime
