/*
 * Builds a fresh table on each call, adding the cs natives first, then lowlevel, then serial.
 */
#include "layer/symbol_table.hpp"

#include "cs/natives.hpp"
#include "lowlevel/natives.hpp"
#include "serial/natives.hpp"

namespace layer {

runtime::SymbolTable symbol_table() {
    runtime::SymbolTable table;
    table.add(cs::natives());
    table.add(lowlevel::natives());
    table.add(serial::natives());
    return table;
}

} // namespace layer
