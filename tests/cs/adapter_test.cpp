// CS_GETCARD on each adapter class in real and protected mode: the class it
// gives and the video BIOS calls that it took to tell it.
#include "cs/adapter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/bios_data.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;

struct Issued {
    uint16_t ax, bl;
    friend bool operator==(const Issued&, const Issued&) = default;
};

std::ostream& operator<<(std::ostream& os, const Issued& i) {
    char text[32];
    std::snprintf(text, sizeof text, "{AX=%04X BL=%02X}", i.ax, i.bl);
    return os << text;
}

std::vector<Issued> video_calls(pc::Machine& m, pc::InterruptRecord::Road road) {
    std::vector<Issued> calls;
    for (const auto& r : m.interrupt_log()) {
        if (r.number != 0x10) continue;
        EXPECT_EQ(r.road, road);
        // BL counts only for the EGA query; the other calls do not load it.
        uint8_t bl = r.before.ah() == 0x12 ? r.before.bl() : 0;
        calls.push_back({r.before.ax, bl});
    }
    return calls;
}

const Issued display_combination{0x1A00, 0};
const Issued ega_information{0x1200, 0x10};

struct Row {
    const char* adapter_name;
    pc::Adapter adapter;
    int card;
    std::vector<Issued> calls;
};

TEST(GetCard, EachAdapterClassInEachRunMode) {
    const std::vector<Row> table = {
        {"mono", pc::Adapter::mono, 0, {}},
        {"cga", pc::Adapter::cga, 1, {display_combination, ega_information}},
        {"ega", pc::Adapter::ega, 2, {display_combination, ega_information}},
        {"vga", pc::Adapter::vga, 3, {display_combination}},
        {"vga-mono", pc::Adapter::vga_mono, 0, {}},
    };
    for (const char* profile : {"dos", "extender"}) {
        for (const auto& row : table) {
            SCOPED_TRACE(std::string(profile) + " " + row.adapter_name);
            auto config = Harness::config_for(profile);
            config.adapter = row.adapter;
            Harness h(config);
            EXPECT_EQ(h.call("CS_GETCARD", {str("ignored")}), num(row.card));
            auto road = h.machine->profile().protected_mode() ? pc::InterruptRecord::Road::protected_
                                                               : pc::InterruptRecord::Road::direct;
            EXPECT_EQ(video_calls(*h.machine, road), row.calls);
            EXPECT_LEDGER_CLEAN(h);
        }
    }
}

// The CRT controller's port word in the BIOS data area decides before the
// BIOS is asked, whatever the adapter is.
TEST(GetCard, PortWordDecidesMonochrome) {
    struct Case {
        pc::Adapter adapter;
        uint16_t port_word;
        int card;
        size_t calls;
    } cases[] = {
        {pc::Adapter::vga, 0x3B4, 0, 0},
        {pc::Adapter::ega, 0x3B4, 0, 0},
        {pc::Adapter::mono, 0x3D4, 1, 2},  // its BIOS answers neither query
        {pc::Adapter::vga_mono, 0x3B5, 3, 1},
    };
    for (const char* profile : {"dos", "extender"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(profile) + " port word " + std::to_string(c.port_word));
            auto config = Harness::config_for(profile);
            config.adapter = c.adapter;
            Harness h(config);
            h.machine->memory().write16(pc::layout::bios_data + pc::bios_data::crt_port, c.port_word);
            EXPECT_EQ(h.call("CS_GETCARD"), num(c.card));
            size_t issued = 0;
            for (const auto& r : h.machine->interrupt_log()) issued += r.number == 0x10;
            EXPECT_EQ(issued, c.calls);
            EXPECT_LEDGER_CLEAN(h);
        }
    }
}

} // namespace
