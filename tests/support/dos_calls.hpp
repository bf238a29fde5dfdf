#pragma once
// Natives for tests and benchmarks that open and create DOS files by name
// (argument 1, with its NUL; argument 2 the access code for open): they give
// the handle, or minus DOS's error code.
#include <cstdint>

#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace test {

inline void dos_name_call(uint8_t function) {
    xbase::Registers& r = xbase::cpu();
    const uint16_t run_time_ds = r.ds;
    const xbase::FarPtr name = xbase::_parc(1);
    r.ax = static_cast<uint16_t>(function << 8 | (xbase::_parni(2) & 0xFF));
    r.cx = 0;
    r.dx = name.offset;
    r.ds = name.segment;
    xbase::interrupt(0x21);
    const auto answer = static_cast<int16_t>(r.carry() ? -r.ax : r.ax);
    r.ds = run_time_ds;
    xbase::_retni(answer);
}

inline void dos_open() { dos_name_call(0x3D); }
inline void dos_create() { dos_name_call(0x3C); }

} // namespace test
