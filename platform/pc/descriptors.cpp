/*
 * Manages the local descriptor table as an array of optional entries, an empty one being free. A
 * selector is an entry's index shifted left by three, with the table bit and privilege level 3 in
 * its low bits; the methods that take a selector turn it back into an index first. Selectors
 * without the table bit are refused, so the fixed ones cannot be freed or changed here.
 */
#include "platform/pc/descriptors.hpp"

namespace pc {

namespace {
constexpr uint16_t rpl3 = 0x0003;
} // namespace

DescriptorTables::DescriptorTables() : ldt_(ldt_entries) {}

std::optional<unsigned> DescriptorTables::ldt_index(uint16_t selector) {
    if (!(selector & ldt_bit)) return std::nullopt;
    return static_cast<unsigned>(selector >> 3);
}

std::optional<uint16_t> DescriptorTables::allocate(DescriptorOwner owner, uint32_t base,
                                                   uint32_t limit) {
    // Entry 0 stays unused so that no selector of the LDT has the value 4.
    for (unsigned pass = 0; pass < 2; ++pass) {
        // No entry from 1 up to the hint is free, so the first pass finds the lowest free entry.
        unsigned start = pass == 0 ? next_free_hint_ : 1;
        for (unsigned i = start; i < ldt_.size(); ++i) {
            if (ldt_[i]) continue;
            ldt_[i] = Descriptor{base, limit, owner};
            next_free_hint_ = i + 1;
            return static_cast<uint16_t>((i << 3) | ldt_bit | rpl3);
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> DescriptorTables::allocate_consecutive(DescriptorOwner owner, unsigned count) {
    if (count == 0) return std::nullopt;
    unsigned run = 0;
    for (unsigned i = 1; i < ldt_.size(); ++i) {
        // run counts the free entries that end at i. With count 3, entry 4 in use and 5 to 7 free,
        // it reaches 3 at i = 7, so first is 5 and the selector 002Fh.
        run = ldt_[i] ? 0 : run + 1;
        if (run < count) continue;
        unsigned first = i + 1 - count;
        for (unsigned j = first; j <= i; ++j) ldt_[j] = Descriptor{0, 0, owner};
        return static_cast<uint16_t>((first << 3) | ldt_bit | rpl3);
    }
    return std::nullopt;
}

std::optional<DescriptorOwner> DescriptorTables::owner(uint16_t selector) const {
    auto index = ldt_index(selector);
    if (!index || *index == 0 || *index >= ldt_.size() || !ldt_[*index]) return std::nullopt;
    return ldt_[*index]->owner;
}

bool DescriptorTables::free(uint16_t selector) {
    auto index = ldt_index(selector);
    if (!index || *index == 0 || *index >= ldt_.size() || !ldt_[*index]) return false;
    ldt_[*index].reset();
    // Without this the first pass of allocate would skip the freed entry.
    if (*index < next_free_hint_) next_free_hint_ = *index;
    return true;
}

bool DescriptorTables::set_base(uint16_t selector, uint32_t base) {
    auto index = ldt_index(selector);
    // Entry 0 needs no test of its own: it is never allocated, so it is refused as empty.
    if (!index || *index >= ldt_.size() || !ldt_[*index]) return false;
    ldt_[*index]->base = base;
    return true;
}

bool DescriptorTables::set_limit(uint16_t selector, uint32_t limit) {
    auto index = ldt_index(selector);
    if (!index || *index >= ldt_.size() || !ldt_[*index]) return false;
    ldt_[*index]->limit = limit;
    return true;
}

unsigned DescriptorTables::count(DescriptorOwner owner) const {
    unsigned n = 0;
    for (const auto& d : ldt_)
        if (d && d->owner == owner) ++n;
    return n;
}

} // namespace pc
