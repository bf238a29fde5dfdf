/*
 * Carries out the initialise call of int 14h: it looks up the port's base address in simulated
 * memory, passes the parameter byte to the UART at that base and returns two status registers in
 * AX.
 */
#include "platform/pc/serial_bios.hpp"

#include <array>

#include "platform/pc/bios_data.hpp"
#include "platform/pc/machine.hpp"
#include "platform/pc/uart.hpp"

namespace pc::serial_bios {

namespace {
constexpr std::array<unsigned, 8> baud_rates{110, 150, 300, 600, 1200, 2400, 4800, 9600};
} // namespace

// The shift leaves 0 to 7, exactly the table's range: E3h gives 7, so 9600.
unsigned baud_of(uint8_t parameter_byte) { return baud_rates[parameter_byte >> 5]; }

Return bios(Machine& machine, Uart* const (&ports)[2]) {
    Registers& r = machine.regs();
    if (r.ah() != function_initialise || r.dx >= bios_data::com_port_count) return Return::iret;
    uint16_t base = machine.memory().read16(layout::bios_data + bios_data::com_port_word(r.dx));
    if (base == 0) return Return::iret;
    for (Uart* uart : ports)
        if (uart && uart->base() == base) uart->initialise(r.al());
    uint8_t line = machine.port_in(static_cast<uint16_t>(base + uart_register::line_status));
    uint8_t modem = machine.port_in(static_cast<uint16_t>(base + uart_register::modem_status));
    // AL is the parameter byte on entry, so AX is overwritten only after initialise().
    r.set_ah(line);
    r.set_al(modem);
    return Return::iret;
}

} // namespace pc::serial_bios
