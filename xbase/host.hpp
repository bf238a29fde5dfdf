#pragma once
// The machine as the layer's code reaches it: the CPU's registers, software
// interrupts in the current mode, far calls and the stack, port input and the
// processor's own probes, and the BIOS data area. Nothing else of the
// platform is visible.
#include <cstdint>

#include "xbase/types.hpp"

namespace xbase {

// The CPU's registers. An interrupt or far call runs with them and leaves in
// them what the handler returned.
Registers& cpu();

void interrupt(uint8_t number);  // INT number
void far_call(FarPtr target);     // CALL FAR target

void push(uint16_t value);
uint16_t pop();
void push_sp();                   // PUSH SP, as this processor does it
uint16_t smsw();                  // SMSW (faults on a processor older than the 80286)
void pushf();
void popf();                      // what POPF may change depends on the privilege level
void cli();
void cld();

uint8_t in_byte(uint16_t port);   // IN AL, DX

// The BIOS data area through the value 0040h: its real-mode segment in real
// mode, the extender's selector on the same bytes in protected mode.
inline constexpr uint16_t bios_data_area = 0x0040;
uint16_t bios_data_word(uint16_t offset);

} // namespace xbase
