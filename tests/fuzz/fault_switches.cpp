/*
 * Draws faults and input events from the fuzz data and sets them on a simulated PC. On a
 * protected-mode profile DPMI refusals are drawn first, then in-memory files are opened, then
 * serial bytes and perhaps a key press are scheduled. The draws all take from one provider, so
 * changing their order changes what a saved input does.
 */
#include "tests/fuzz/fault_switches.hpp"

#include <array>
#include <memory>

#include "platform/pc/dos.hpp"
#include "platform/pc/dpmi.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/uart.hpp"
#include "platform/runtime/symbols.hpp"

namespace fuzz {

namespace {

constexpr std::array<uint16_t, 8> dpmi_functions{0x0000, 0x0001, 0x0006, 0x0007,
                                                 0x0008, 0x0100, 0x0101, 0x0300};

std::optional<pc::MemoryFile::Failure> maybe_failure(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 5) != 0) return std::nullopt;
    return pc::MemoryFile::Failure{in.ConsumeIntegralInRange<uint16_t>(1, 0x20),
                                   in.ConsumeIntegralInRange(0u, 4u)};
}

// A few in-memory files open on handles 5 and up, some of them failing.
void open_files(FuzzedDataProvider& in, pc::Machine& machine) {
    const int files = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < files; ++i) {
        auto file = std::make_shared<pc::MemoryFile>(in.ConsumeRandomLengthString(600));
        file->capacity_bytes = 1u << 20;
        file->read_failure = maybe_failure(in);
        file->write_failure = maybe_failure(in);
        if (in.ConsumeIntegralInRange(0, 5) == 0) file->short_write_bytes = in.ConsumeIntegralInRange(0u, 64u);
        auto access = static_cast<pc::Access>(in.ConsumeIntegralInRange(0, 2));
        machine.dos().open_file(std::move(file), access);
    }
}

void schedule_input(FuzzedDataProvider& in, pc::Machine& machine) {
    for (unsigned port = 0; port < 2; ++port) {
        pc::Uart* uart = machine.serial_port(port);
        if (!uart) continue;
        const int bytes = in.ConsumeIntegralInRange(0, 40);
        uint64_t tick = 0;
        for (int i = 0; i < bytes; ++i) {
            // The gaps add up, so the bytes of one port never go back in time; a gap of 0 puts two
            // of them on the same tick.
            tick += in.ConsumeIntegralInRange<uint64_t>(0, 700);
            // About one byte in ten may carry errors; 0x1E keeps bits 1 to 4, the overrun, parity,
            // framing and break bits of a UART's line status.
            uint8_t errors = in.ConsumeIntegralInRange(0, 9) == 0 ? in.ConsumeIntegral<uint8_t>() & 0x1E : 0;
            uart->receive_at(pc::Tick{tick}, in.ConsumeIntegral<uint8_t>(), errors);
        }
    }
    if (in.ConsumeBool()) machine.keyboard().press_at(pc::Tick{in.ConsumeIntegralInRange<uint64_t>(0, 5000)}, 0x1C0D);
}

} // namespace

Switches apply_fault_switches(FuzzedDataProvider& in, pc::Machine& machine) {
    Switches switches;
    if (machine.profile().protected_mode()) {
        for (uint16_t f : dpmi_functions) {
            if (in.ConsumeIntegralInRange(0, 7) != 0) continue;
            machine.dpmi().refuse(f, in.ConsumeIntegralInRange(0u, 3u));
            // These two functions free a descriptor and a DOS block. The caller's ledger check has
            // to know when either is refused.
            if (f == 0x0001 || f == 0x0101) switches.frees_refused = true;
        }
    }
    open_files(in, machine);
    schedule_input(in, machine);
    return switches;
}

bool may_fault(std::string_view name) { return runtime::symbol_key(name) == "FT_INT86"; }

} // namespace fuzz
