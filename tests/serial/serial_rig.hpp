#pragma once
// A program run with a scanner on the serial ports and a keyboard, for the
// reader's tests: bytes and keys are scheduled on the virtual clock, and the
// rig counts what the reader did to the UART's registers.
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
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

struct RigByte {
    pc::Tick at;
    uint8_t value;
    uint8_t errors;  // line status bits 1-3 that come with it
};

// An 8250's receive side as the reader sees it: the line status register
// shows the oldest byte that has arrived, with its error bits until the line
// status is read (as the 8250 clears them), and the receive buffer register
// hands that byte over.
struct RigUart {
    std::deque<RigByte> queue;
    uint8_t pending_errors = 0;
    bool errors_shown = false;
    unsigned line_status_reads = 0;
    unsigned receive_buffer_reads = 0;

    bool ready(pc::Tick now) const { return !queue.empty() && queue.front().at <= now; }
    uint8_t read(pc::Machine& m, uint16_t offset);
};

struct SerialRig {
    explicit SerialRig(std::string_view profile);

    // The BIOS serial port table word of port 1 or 2 (0 = absent).
    void set_port_base(int port, uint16_t base);

    // Bytes that arrive `after` ticks from now, one tick apart.
    void send(int port, std::string_view bytes, uint64_t after = 0, uint8_t errors = 0);
    void send_byte(int port, uint8_t byte, uint64_t after, uint8_t errors = 0);
    void key(uint16_t code, uint64_t after = 0);
    bool key_still_waiting() const { return !keys.empty(); }

    RigUart& uart(int port) { return uarts[port - 1]; }
    pc::Tick now() const { return h.machine->now(); }
    // The serial BIOS initialise calls the reader made: {AX, DX} each.
    std::vector<std::pair<uint16_t, uint16_t>> serial_bios_calls() const;
    unsigned port_reads() const { return uarts[0].line_status_reads + uarts[0].receive_buffer_reads +
                                          uarts[1].line_status_reads + uarts[1].receive_buffer_reads; }

    runtime::Value call(std::string_view name, std::vector<runtime::Arg> args = {}) {
        return h.call(name, std::move(args));
    }
    // The port block of BC1 or BC2 as it stands in the data segment.
    serial::bc_port_block block(int port);

    Harness h;
    RigUart uarts[2];
    std::deque<std::pair<pc::Tick, uint16_t>> keys;
};

// Commands as the reader's callers write them: BC1(,command[,settings]).
inline std::vector<runtime::Arg> command(runtime::Value c) { return {runtime::Value{}, std::move(c)}; }
inline std::vector<runtime::Arg> command(int64_t c) { return command(num(c)); }

} // namespace test
