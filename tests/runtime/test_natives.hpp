/*
 * These functions take their arguments and give their results through the extend calls, and
 * test_symbols binds them to the names that expressions call. Some only pass values back, some
 * write into the caller's variables, and the rest end the call abnormally or disturb the machine
 * state.
 */
#pragma once
// Natives of the tests' own, to drive calls from expressions while the
// layer's natives are elsewhere.
#include "platform/pc/errors.hpp"
#include "platform/runtime/symbols.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace test {

namespace natives {
using namespace xbase;
inline void echo() { _retclen(_parc(1), _parclen(1)); }
inline void count() { _retni(static_cast<int16_t>(_parinfo(0))); }
inline void type_of() { _retni(static_cast<int16_t>(_parinfo(1))); }
inline void set_number() { _storni(_parni(2), 1); }
// Parameter 2 is the element index and parameter 3 the value, stored into the array passed as
// parameter 1.
inline void set_element() { _storni(_parni(3), 1, _parni(2)); }
inline void write_first() { far_bytes(_parc(1), 1)[0] = 'X'; }
inline void fatal() { _xgrab(64505); }
inline void stall() { throw pc::Stall("waiting forever: a test's wait"); }
// Offset FFF0h plus 20h bytes is 10010h, 10h past the last offset a 16-bit segment can have.
inline void fault() { far_bytes(FarPtr{0xFFF0, cpu().ds}, 0x20); }
inline void break_si() { cpu().si = static_cast<uint16_t>(cpu().si + 1); }
inline void dos_version() {
    // AH = 30h is the DOS call for the version number; AL starts as 0.
    cpu().ax = 0x3000;
    interrupt(0x21);
}
} // namespace natives

inline runtime::SymbolTable test_symbols() {
    static const runtime::Symbol table[] = {
        {"ECHO", natives::echo},           {"COUNT", natives::count},
        {"TYPEOF", natives::type_of},      {"SETNUM", natives::set_number},
        {"SETELEM", natives::set_element}, {"WRITEFIRST", natives::write_first},
        {"FATAL", natives::fatal},         {"STALL", natives::stall},
        {"FAULT", natives::fault},         {"BREAKSI", natives::break_si},
        {"DOSVER", natives::dos_version},  {"_LFTEST", natives::count},
    };
    return runtime::SymbolTable(table);
}

} // namespace test
