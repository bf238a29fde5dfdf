/*
 * Hands each extend call on to the running program: argument reads, stores and results go to its
 * current frame, allocation to its memory manager, byte access to its machine. Nothing is kept
 * here; the program is looked up on each call, so one must be running. The fill and copy helpers
 * get their memory through far_bytes and thus have a range checked before they touch it.
 */
#include "xbase/extend.hpp"

#include <algorithm>
#include <cstring>

#include "platform/runtime/program.hpp"

namespace xbase {

namespace {
runtime::Frame& frame() { return runtime::Program::current().frame(); }
runtime::MemoryManager& memory() { return runtime::Program::current().memory(); }
pc::Machine& machine() { return runtime::Program::current().machine(); }
} // namespace

int _parinfo(int n) { return frame().parinfo(n); }
int _parinfa(int n, int i) { return frame().parinfa(n, i); }
FarPtr _parc(int n) { return frame().parc(n); }
FarPtr _parc(int n, int i) { return frame().parc(n, i); }
uint16_t _parclen(int n) { return frame().parclen(n); }
uint16_t _parclen(int n, int i) { return frame().parclen(n, i); }
int16_t _parni(int n) { return frame().parni(n); }
int16_t _parni(int n, int i) { return frame().parni(n, i); }
int _parl(int n) { return frame().parl(n); }
int _parl(int n, int i) { return frame().parl(n, i); }

void _storni(int16_t v, int n) { frame().storni(v, n); }
void _storni(int16_t v, int n, int i) { frame().storni(v, n, i); }
void _storclen(FarPtr s, uint16_t len, int n) { frame().storclen(s, len, n); }
void _storclen(FarPtr s, uint16_t len, int n, int i) { frame().storclen(s, len, n, i); }

void _retc(FarPtr s) { frame().retc(s); }
void _retclen(FarPtr s, uint16_t len) { frame().retclen(s, len); }
void _retni(int16_t v) { frame().retni(v); }
void _retnl(int32_t v) { frame().retnl(v); }
void _retl(int v) { frame().retl(v); }
void _retds(FarPtr t) { frame().retds(t); }

FarPtr _xgrab(uint32_t size) { return memory().grab(size); }
void _xfree(FarPtr p) { memory().free(p); }
// The flags are accepted for the interface's sake and have no effect.
uint16_t _xvalloc(uint32_t size, uint16_t /*flags*/) { return memory().vm_alloc(size); }
FarPtr _xvlock(uint16_t handle) { return memory().vm_lock(handle); }
void _xvunlock(uint16_t handle) { memory().vm_unlock(handle); }
void _xvfree(uint16_t handle) { memory().vm_free(handle); }

std::span<uint8_t> far_bytes(FarPtr p, uint32_t length) { return machine().bytes(p, length); }

void far_fill(FarPtr dst, uint8_t byte, uint32_t count) {
    auto d = far_bytes(dst, count);
    std::fill(d.begin(), d.end(), byte);
}

void far_copy(FarPtr dst, FarPtr src, uint32_t count) {
    // Forward, byte by byte, as the run time's helper does: not overlap-safe.
    auto s = far_bytes(src, count);
    // Both ranges are checked before the first byte moves, so a bad one leaves the target
    // untouched.
    auto d = far_bytes(dst, count);
    // With A B C in memory, copying 2 bytes from offset 0 to offset 1 gives A A A, as the second
    // step reads what the first wrote.
    for (uint32_t i = 0; i < count; ++i) d[i] = s[i];
}

void far_memcpy(FarPtr dst, FarPtr src, uint32_t count) {
    auto s = far_bytes(src, count);
    auto d = far_bytes(dst, count);
    // memmove copes with overlap: the same copy gives A A B. It is skipped for a count of 0, where
    // the spans may hold null pointers that it must not be given.
    if (count) std::memmove(d.data(), s.data(), count);
}

uint32_t far_strlen(FarPtr s) {
    // A null pointer counts as an empty string and its segment is never looked at.
    if (s.is_null()) return 0;
    auto b = machine().bytes_to_segment_end(s);
    const void* nul = std::memchr(b.data(), 0, b.size());
    if (!nul) throw pc::Fault("far_strlen ran past the end of its segment");
    return static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - b.data());
}

} // namespace xbase
