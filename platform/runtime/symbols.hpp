#pragma once
// The symbol table: native functions by xBase name, case-insensitive, the
// first 10 characters significant.
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

using NativeFunction = void (*)();

struct Symbol {
    std::string_view name;
    NativeFunction function;
};

inline constexpr std::size_t significant_name_chars = 10;

// The name as the table keys it: upper case, cut to 10 characters.
std::string symbol_key(std::string_view name);

class SymbolTable {
public:
    SymbolTable() = default;
    explicit SymbolTable(std::span<const Symbol> symbols) { add(symbols); }
    void add(Symbol symbol);  // a second symbol of the same key is a logic error
    void add(std::span<const Symbol> symbols);
    NativeFunction find(std::string_view name) const;
    std::size_t size() const { return table_.size(); }
    const std::map<std::string, Symbol>& entries() const { return table_; }

private:
    std::map<std::string, Symbol> table_;
};

} // namespace runtime
