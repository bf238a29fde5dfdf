/*
 * Stores natives under a shortened upper-case key and finds them by the same key, so names that
 * agree in their first 10 characters are one symbol.
 */
#include "platform/runtime/symbols.hpp"

#include <stdexcept>

namespace runtime {

std::string symbol_key(std::string_view name) {
    std::string key(name.substr(0, significant_name_chars));
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

void SymbolTable::add(Symbol symbol) {
    // On a clash emplace keeps the first entry, so the table is unchanged when the error is
    // thrown.
    auto [it, inserted] = table_.emplace(symbol_key(symbol.name), symbol);
    if (!inserted) throw std::logic_error("symbol " + std::string(symbol.name) + " registered twice");
}

void SymbolTable::add(std::span<const Symbol> symbols) {
    for (const auto& s : symbols) add(s);
}

NativeFunction SymbolTable::find(std::string_view name) const {
    auto it = table_.find(symbol_key(name));
    return it == table_.end() ? nullptr : it->second.function;
}

} // namespace runtime
