#pragma once
// The DPMI 0.9 host that answers int 31h for a protected-mode client, with
// the functions the layer uses. Each failure sets the carry flag, with the
// error code of DPMI 1.0 in AX (0100h: DOS's code 8 and the largest block in
// BX); success clears it.
// - 0000h allocate CX consecutive LDT descriptors (base 0, limit 0): AX the
//   first selector, the others at steps of 8.
// - 0001h free the descriptor BX (one that 0000h gave).
// - 0006h get the base of BX: CX:DX. 0007h set the base of BX to CX:DX.
//   0008h set the limit of BX to CX:DX (byte granular). 0007h and 0008h
//   change only descriptors that a client allocated.
// - 0100h allocate BX paragraphs of DOS memory from the free conventional
//   memory (Machine::dos_memory): AX the real-mode segment, DX a selector
//   with base segment * 16 and limit size - 1 (0 for a block of 0
//   paragraphs); failure AX = 8, BX the largest block in paragraphs.
// - 0101h free the DOS block of selector DX, with its selector.
// - 0300h simulate a real-mode interrupt: BL the interrupt, BH flags
//   (ignored), CX words to copy from the client's stack, ES:DI the 50-byte
//   real-mode call structure (pc::rm_call). The registers, DS, ES and the
//   flags of the structure load the real-mode CPU; with SS:SP = 0:0 the host
//   supplies its own real-mode stack; the interrupt runs through the IVT and
//   the structure receives the registers (low 16 bits of each; the high
//   halves stay as they were), DS, ES and the flags it returned with. The
//   simulated interrupt is logged with Road::simulated after the int 31h.
// Unknown functions fail with 8001h. Descriptors that clients allocate are
// DescriptorOwner::client; DOS blocks are counted by dos_memory().blocks().
//
// Test-facing API:
//   machine.dpmi().refuse(0x0100)        every later 0100h fails
//   machine.dpmi().refuse(0x0000, 2)     two more succeed, then they fail
//   machine.dpmi().accept(0x0100)        back to normal
//   machine.dpmi().calls(0x0300)         calls made, refused ones included
#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace pc {

class Machine;
struct Registers;

// The real-mode call structure of DPMI function 0300h.
namespace rm_call {
inline constexpr uint16_t edi = 0x00;
inline constexpr uint16_t esi = 0x04;
inline constexpr uint16_t ebp = 0x08;
inline constexpr uint16_t reserved = 0x0C;
inline constexpr uint16_t ebx = 0x10;
inline constexpr uint16_t edx = 0x14;
inline constexpr uint16_t ecx = 0x18;
inline constexpr uint16_t eax = 0x1C;
inline constexpr uint16_t flags = 0x20;
inline constexpr uint16_t es = 0x22;
inline constexpr uint16_t ds = 0x24;
inline constexpr uint16_t fs = 0x26;
inline constexpr uint16_t gs = 0x28;
inline constexpr uint16_t ip = 0x2A;
inline constexpr uint16_t cs = 0x2C;
inline constexpr uint16_t sp = 0x2E;
inline constexpr uint16_t ss = 0x30;
inline constexpr uint16_t size = 0x32;
static_assert(size == 50, "the real-mode call structure of DPMI function 0300h is 50 bytes");
} // namespace rm_call

namespace dpmi_error {
inline constexpr uint16_t unsupported_function = 0x8001;
inline constexpr uint16_t descriptor_unavailable = 0x8011;
inline constexpr uint16_t invalid_value = 0x8021;
inline constexpr uint16_t invalid_selector = 0x8022;
inline constexpr uint16_t dos_insufficient_memory = 0x0008;
inline constexpr uint16_t dos_invalid_block = 0x0009;
} // namespace dpmi_error

class DpmiHost {
public:
    explicit DpmiHost(Machine& machine) : machine_(machine) {}

    // int 31h with the client's registers.
    void serve();

    void refuse(uint16_t function, unsigned successes_first = 0);
    void accept(uint16_t function);
    uint64_t calls(uint16_t function) const;
    std::size_t dos_blocks() const { return dos_blocks_.size(); }

private:
    struct Function {
        uint16_t ax;
        uint16_t refusal_error;
        bool (DpmiHost::*serve)(Registers&);
    };
    static const std::array<Function, 8> functions;

    bool allocate_descriptors(Registers& r);
    bool free_descriptor(Registers& r);
    bool get_base(Registers& r);
    bool set_base(Registers& r);
    bool set_limit(Registers& r);
    bool allocate_dos_memory(Registers& r);
    bool free_dos_memory(Registers& r);
    bool simulate_real_mode_interrupt(Registers& r);

    bool refused(uint16_t function);
    bool client_descriptor(uint16_t selector) const;
    static bool fail(Registers& r, uint16_t error);

    Machine& machine_;
    std::map<uint16_t, unsigned> refusals_; // function -> successes left before refusing
    std::map<uint16_t, uint64_t> calls_;
    std::map<uint16_t, uint32_t> dos_blocks_; // selector -> linear address
};

} // namespace pc
