#pragma once
// Descriptor tables of protected mode: a few fixed GDT selectors (0040h on the
// BIOS data area among them) and an LDT whose entries the extender, the run
// time and DPMI clients allocate. Only base, limit (byte granularity,
// expand-up) and presence are modelled.
#include <cstdint>
#include <optional>
#include <vector>

namespace pc {

enum class DescriptorOwner : uint8_t {
    system,  // the extender's own (data, stack, code of the program)
    runtime, // the run time's blocks and strings
    client,  // allocated through DPMI 0000h or 0100h
};

struct Descriptor {
    uint32_t base = 0;
    uint32_t limit = 0;
    DescriptorOwner owner = DescriptorOwner::system;
};

class DescriptorTables {
public:
    static constexpr uint16_t bios_data_selector = 0x0040;
    static constexpr unsigned ldt_entries = 8192;

    DescriptorTables();

    // The descriptor a selector names, or nothing for the null selector, a
    // free entry or a selector that names no entry.
    // Inline: every access to simulated memory in protected mode asks.
    std::optional<Descriptor> lookup(uint16_t selector) const {
        if ((selector & ~rpl_mask) == bios_data_selector)
            return Descriptor{0x400, 0xFFFF, DescriptorOwner::system};
        if (!(selector & ldt_bit)) return std::nullopt;
        const unsigned index = selector >> 3u;
        if (index >= ldt_.size()) return std::nullopt;
        return ldt_[index];
    }

    std::optional<uint16_t> allocate(DescriptorOwner owner, uint32_t base, uint32_t limit);
    // `count` consecutive entries (base 0, limit 0), as DPMI 0000h hands them
    // out: the first selector, the others following at steps of 8.
    std::optional<uint16_t> allocate_consecutive(DescriptorOwner owner, unsigned count);
    bool free(uint16_t selector);
    bool set_base(uint16_t selector, uint32_t base);
    bool set_limit(uint16_t selector, uint32_t limit);

    unsigned count(DescriptorOwner owner) const;
    // The owner of an allocated LDT entry; nothing for anything else.
    std::optional<DescriptorOwner> owner(uint16_t selector) const;
    static constexpr uint16_t selector_step = 8;

private:
    static constexpr uint16_t ldt_bit = 0x0004;
    static constexpr uint16_t rpl_mask = 0x0003;
    static std::optional<unsigned> ldt_index(uint16_t selector);
    std::vector<std::optional<Descriptor>> ldt_;
    unsigned next_free_hint_ = 1;
};

} // namespace pc
