#pragma once
// A program run on the simulated PC with a device on each serial port and a
// keyboard, for the reader's tests: bytes and keys are scheduled on the
// virtual clock, relative to the tick the rig is at when it schedules them.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc/machine.hpp"
#include "serial/bc_port_block.hpp"
#include "tests/support/harness.hpp"

namespace runtime {
// Results as the tests compare them: NIL, strings, numbers and logicals.
inline void PrintTo(const Value& v, std::ostream* os) {
    if (v.is_nil()) *os << "NIL";
    else if (v.is_string()) *os << ::testing::PrintToString(v.bytes());
    else if (v.is_number()) *os << v.number().as_double();
    else if (v.is_logical()) *os << (v.logical() ? ".T." : ".F.");
    else *os << "value of type " << v.type_code();
}
} // namespace runtime

namespace test {

enum class Com1 : uint8_t { present, absent };

struct SerialRig {
    explicit SerialRig(std::string_view profile, Com1 com1 = Com1::present);

    // Bytes that arrive `after` ticks from now, one tick apart, each with the
    // line status error bits given.
    void send(int port, std::string_view bytes, uint64_t after = 0, uint8_t errors = 0);
    void send_byte(int port, uint8_t byte, uint64_t after, uint8_t errors = 0);
    void key(uint16_t code, uint64_t after = 0);

    pc::Uart& uart(int port) { return *h.machine->serial_port(static_cast<unsigned>(port - 1)); }
    pc::Keyboard& keyboard() { return h.machine->keyboard(); }
    pc::Tick now() const { return h.machine->now(); }
    // Every port read and every BIOS call is one tick of the virtual clock.
    uint64_t ticks_since(pc::Tick t) const { return now().count - t.count; }
    // The serial BIOS calls the reader made: {AX, DX} each.
    std::vector<std::pair<uint16_t, uint16_t>> serial_bios_calls() const;
    const std::vector<pc::InterruptRecord>& interrupts() const { return h.machine->interrupt_log(); }

    runtime::Value call(std::string_view name, std::vector<runtime::Arg> args = {}) {
        return h.call(name, std::move(args));
    }
    // The port block of BC1 or BC2 as it stands in the data segment.
    serial::bc_port_block block(int port);

    Harness h;
};

// Commands as the reader's callers write them: BC1(,command).
inline std::vector<runtime::Arg> command(runtime::Value c) { return {runtime::Value{}, std::move(c)}; }
inline std::vector<runtime::Arg> command(int64_t c) { return command(num(c)); }

} // namespace test
