#pragma once
// The serial BIOS, int 14h, function 00h initialise port: AL the parameter
// byte (bits 7-5 baud code 110 to 9600, bits 4-3 parity, bit 2 stop bits,
// bits 1-0 word length), DX the BIOS port number 0 to 3. The BIOS takes the
// port's base address from the BIOS data area, programs the UART there and
// answers AH = line status and AL = modem status, read from the UART's
// registers (so the read clears the line-error bits, as on a real BIOS). A
// port number whose table word is 0, or above 3, is left alone: the call
// returns with the registers as they were. Functions 01h to 03h (send,
// receive, status) are not modelled and leave the registers as they were.
//
// Test-facing API: pc::serial_bios::baud_of(parameter_byte) decodes the baud
// rate; what a call programmed is on the UART (Uart::parameter_byte()).
#include <cstdint>

#include "platform/pc/handler.hpp"

namespace pc {

class Uart;

namespace serial_bios {
inline constexpr uint8_t function_initialise = 0x00;

unsigned baud_of(uint8_t parameter_byte);

// The int 14h handler in ROM; `ports` are the UARTs plugged in (null where
// none is).
Return bios(Machine& machine, Uart* const (&ports)[2]);
} // namespace serial_bios

} // namespace pc
