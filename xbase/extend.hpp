#pragma once
// The run time's extend interface as a native function sees it: arguments,
// stores, results, memory and the block helpers. Each works on the call in
// progress. Arguments and elements count from 1.
#include <cstdint>
#include <span>

#include "xbase/types.hpp"

namespace xbase {

// Type codes.
inline constexpr int type_character = 1;
inline constexpr int type_numeric = 2;
inline constexpr int type_logical = 4;
inline constexpr int type_date = 8;
inline constexpr int type_by_reference = 32;
inline constexpr int type_array = 512;

int _parinfo(int n);
int _parinfa(int n, int i);
FarPtr _parc(int n);
FarPtr _parc(int n, int i);
uint16_t _parclen(int n);
uint16_t _parclen(int n, int i);
int16_t _parni(int n);
int16_t _parni(int n, int i);
int _parl(int n);
int _parl(int n, int i);

void _storni(int16_t v, int n);
void _storni(int16_t v, int n, int i);
void _storclen(FarPtr s, uint16_t len, int n);
void _storclen(FarPtr s, uint16_t len, int n, int i);

void _retc(FarPtr s);
void _retclen(FarPtr s, uint16_t len);
void _retni(int16_t v);
void _retnl(int32_t v);
void _retl(int v);
void _retds(FarPtr t);

FarPtr _xgrab(uint32_t size);
void _xfree(FarPtr p);
uint16_t _xvalloc(uint32_t size, uint16_t flags);
FarPtr _xvlock(uint16_t handle);
void _xvunlock(uint16_t handle);
void _xvfree(uint16_t handle);

void far_fill(FarPtr dst, uint8_t byte, uint32_t count);
void far_copy(FarPtr dst, FarPtr src, uint32_t count);
uint32_t far_strlen(FarPtr s);
void far_memcpy(FarPtr dst, FarPtr src, uint32_t count);

// The bytes [p, p + length) of simulated memory, the whole range checked
// against the segment's limit and the memory's size first (pc::Fault if it
// does not fit). Take the span once, then work on it.
std::span<uint8_t> far_bytes(FarPtr p, uint32_t length);

} // namespace xbase
