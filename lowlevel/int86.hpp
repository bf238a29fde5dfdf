#pragma once
// FT_INT86: any real-mode software interrupt from xBase, with the registers
// in a ten-element array (AX, BX, CX, DX, SI, DI, BP, DS, ES, FLAGS) that
// comes back holding the registers after the interrupt. Character strings in
// the DS and ES elements are handed over by address, so that services which
// read or fill a buffer can be called; a logical element among the first
// seven stands for the offset of the DS string (.T.) or the ES string (.F.).
//
// In real mode the handler is called through its vector on the string's text
// in place. In protected mode the DPMI host runs the interrupt in real mode,
// each string travelling through a DOS memory block of its own: exactly its
// bytes are copied there (not the NUL behind), and back afterwards.
//
// Gives .T. once the interrupt was issued, whatever the service answered;
// .F. with the array unchanged when the parameters are wrong or a string
// cannot be given a DOS block.
namespace lowlevel {

void FT_INT86();

} // namespace lowlevel
