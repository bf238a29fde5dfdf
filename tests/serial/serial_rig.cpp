/*
 * Test steps become events on the simulated machine: ports numbered from 1 and delays relative to
 * the current tick turn into absolute arrival times. What the program did is read back afterwards,
 * from the interrupt log or from its data segment.
 */
#include "tests/serial/serial_rig.hpp"

#include "serial/bc_reader.hpp"
#include "xbase/storage.hpp"

namespace test {

namespace {

// A lambda turned into a plain function pointer by unary + cannot capture, so block() gets its
// copy out through this variable.
serial::bc_port_block seen_block;

pc::MachineConfig config_for(std::string_view profile, Com1 com1) {
    pc::MachineConfig c = Harness::config_for(profile);
    c.com1.present = com1 == Com1::present;
    return c;
}

} // namespace

SerialRig::SerialRig(std::string_view profile, Com1 com1) : h(config_for(profile, com1)) {}

void SerialRig::send_byte(int port, uint8_t byte, uint64_t after, uint8_t errors) {
    uart(port).receive_at(now() + after, byte, errors);
}

void SerialRig::send(int port, std::string_view bytes, uint64_t after, uint8_t errors) {
    // The delay grows by one per byte: "AB" sent with after = 10 arrives at ticks 10 and 11 from
    // now.
    for (char c : bytes) send_byte(port, static_cast<uint8_t>(c), after++, errors);
}

void SerialRig::key(uint16_t code, uint64_t after) { keyboard().press_at(now() + after, code); }

std::vector<std::pair<uint16_t, uint16_t>> SerialRig::serial_bios_calls() const {
    std::vector<std::pair<uint16_t, uint16_t>> calls;
    // The registers are taken from before the interrupt, since the BIOS returns its status in AX.
    for (const auto& r : interrupts())
        if (r.number == serial::serial_bios_interrupt) calls.emplace_back(r.before.ax, r.before.dx);
    return calls;
}

serial::bc_port_block SerialRig::block(int port) {
    if (port == 1) h.call(+[] { seen_block = serial::bc1_port_block().get(); });
    else h.call(+[] { seen_block = serial::bc2_port_block().get(); });
    return seen_block;
}

} // namespace test
