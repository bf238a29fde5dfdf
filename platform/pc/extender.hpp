#pragma once
// The DOS extender's side of protected mode: what INT n does in a
// protected-mode program.
// - int 31h goes to the DPMI host.
// - int 2Fh AX = 1686h is answered by the host itself (AX = 0) where the
//   profile runs the program as a DPMI client.
// - Every other interrupt is reflected to the real-mode handler that the IVT
//   names: the CPU switches to real mode on the extender's real-mode stack
//   with AX, BX, CX, DX, SI, DI, BP and the flags of the caller (DS and ES 0),
//   the handler runs, and the caller gets the handler's registers and status
//   flags back with its own segment registers, stack and IOPL.
// - Buffers: int 21h 3Fh and 40h with DS:DX a protected-mode buffer of CX
//   bytes, and int 10h AX = 1100h with ES:BP a font of CX * BH bytes, go
//   through the extender's real-mode transfer buffer at transfer_segment:0:
//   copied in for 40h and 1100h, copied back (AX bytes, on success) for 3Fh.
//   DX or BP come back as the caller had them. A buffer that does not fit its
//   selector faults before anything is carried out.
// Not translated: any other address in a register (a file name for 3Ch or
// 3Dh, the vector that 35h gives in ES:BX). A protected-mode program reaches
// those services through DPMI 0300h with real-mode addresses, as the layer
// does.
//
// Test-facing API: none of its own; Machine::set_protected_interrupt replaces
// it for a test that wants to see protected-mode interrupts itself.
#include <cstdint>

namespace pc {

class Machine;
struct Registers;

class Extender {
public:
    explicit Extender(Machine& machine) : machine_(machine) {}

    void interrupt(uint8_t number);

private:
    void reflect(uint8_t number);

    Machine& machine_;
};

} // namespace pc
