#include "lowlevel/dpmi.hpp"

#include <array>

#include "lowlevel/dpmi_services.hpp"
#include "lowlevel/register_set.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"
#include "xbase/storage.hpp"

namespace lowlevel {

namespace {

using xbase::cpu;
using xbase::FarPtr;

constexpr uint8_t dpmi_interrupt = dpmi_services::interrupt;
namespace service = dpmi_services::service;
namespace call = dpmi_services::call;
constexpr uint32_t one_megabyte = 0x100000;
constexpr uint32_t paragraph_bytes = 16;

// Where each word of a register set goes in the structure. Only the low 16
// bits of a 32-bit field are written or read; every other field stays zero,
// SS:SP = 0:0 among them, so the host supplies the real-mode stack.
struct CallField {
    uint16_t RegisterSet::*word;
    uint16_t offset;
};
constexpr std::array<CallField, RegisterSet::words> call_fields{{
    {&RegisterSet::ax, call::eax},
    {&RegisterSet::bx, call::ebx},
    {&RegisterSet::cx, call::ecx},
    {&RegisterSet::dx, call::edx},
    {&RegisterSet::si, call::esi},
    {&RegisterSet::di, call::edi},
    {&RegisterSet::bp, call::ebp},
    {&RegisterSet::ds, call::ds},
    {&RegisterSet::es, call::es},
    {&RegisterSet::flags, call::flags},
}};

// INT 31h with AX = function and the other registers as the caller loaded
// them; the host reports a failure with the carry flag.
bool dpmi(uint16_t function) {
    cpu().ax = function;
    xbase::interrupt(dpmi_interrupt);
    return !cpu().carry();
}

bool free_descriptor(uint16_t selector) {
    cpu().bx = selector;
    return dpmi(service::free_descriptor);
}

bool set_base(uint16_t selector, uint32_t base) {
    cpu().bx = selector;
    cpu().cx = static_cast<uint16_t>(base >> 16);
    cpu().dx = static_cast<uint16_t>(base);
    return dpmi(service::set_segment_base);
}

bool set_limit(uint16_t selector, uint16_t limit) {
    cpu().bx = selector;
    cpu().cx = 0;
    cpu().dx = limit;
    return dpmi(service::set_segment_limit);
}

// The paragraphs that hold size_bytes. Counted in 32 bits: the 16-bit sum
// would wrap to 0 for 65,521 bytes and more, which then get the whole 64 KB.
uint16_t paragraphs_for(uint16_t size_bytes) {
    return static_cast<uint16_t>((uint32_t{size_bytes} + paragraph_bytes - 1) / paragraph_bytes);
}

void put_word(std::span<uint8_t> bytes, uint16_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1u] = static_cast<uint8_t>(value >> 8);
}

uint16_t get_word(std::span<const uint8_t> bytes, uint16_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1u] << 8));
}

} // namespace

uint16_t ll_make_selector(uint16_t segment, uint16_t offset, uint16_t limit) {
    cpu().cx = 1;
    if (!dpmi(service::allocate_descriptors)) return 0;
    uint16_t selector = cpu().ax;
    uint32_t base = (uint32_t{segment} << 4) + offset;
    if (!set_base(selector, base) || !set_limit(selector, limit)) {
        free_descriptor(selector);
        return 0;
    }
    return selector;
}

uint16_t ll_free_selector(uint16_t selector) {
    // Freeing the descriptor that ES holds would leave ES naming a free entry.
    if (cpu().es == selector) cpu().es = 0;
    return free_descriptor(selector) ? 1 : 0;
}

uint16_t ll_dos_alloc(uint16_t size_bytes) {
    cpu().bx = paragraphs_for(size_bytes);
    if (!dpmi(service::allocate_dos_memory)) return 0;
    return cpu().dx;
}

uint16_t ll_dos_free(uint16_t selector) {
    cpu().dx = selector;
    return dpmi(service::free_dos_memory) ? 1 : 0;
}

FarPtr ll_real_address(uint16_t selector, uint16_t offset) {
    cpu().bx = selector;
    if (!dpmi(service::get_segment_base)) return {};
    uint32_t base = (uint32_t{cpu().cx} << 16) | cpu().dx;
    // Summed wider than 32 bits: a base near 4 GB must not wrap below 1 MB.
    uint64_t linear = uint64_t{base} + offset;
    if (linear >= one_megabyte) return {};
    return FarPtr{static_cast<uint16_t>(linear % paragraph_bytes), static_cast<uint16_t>(linear / paragraph_bytes)};
}

uint16_t ll_dpmi_int(uint16_t number, FarPtr input, FarPtr output) {
    // Every input word is read before the call, so output may be the same set.
    RegisterSet set = RegisterSet::load(input);

    xbase::Local<call::size> structure;
    xbase::far_fill(structure.ptr(), 0, call::size);
    auto fields = xbase::far_bytes(structure.ptr(), call::size);
    for (const auto& field : call_fields) put_word(fields, field.offset, set.*field.word);

    uint16_t callers_di = cpu().di;
    cpu().bx = static_cast<uint8_t>(number);
    cpu().cx = 0; // no words copied from the protected-mode stack
    cpu().es = structure.ptr().segment;
    cpu().di = structure.ptr().offset;
    bool carried_out = dpmi(service::simulate_real_mode_interrupt);
    xbase::cld();
    cpu().di = callers_di;

    for (const auto& field : call_fields) set.*field.word = get_word(fields, field.offset);
    set.store(output);
    return carried_out ? 1 : 0;
}

} // namespace lowlevel
