#pragma once
// The simulated PC: memory, CPU registers and mode, descriptor tables, the
// interrupt vector table with handlers at real-mode addresses, I/O ports, the
// virtual clock, the record of the interrupts that the program issued, and
// the devices, wired here in one place: the BIOS data area, the video
// adapter (int 10h), two 8250 UARTs (ports, int 14h), the keyboard (int
// 16h), DOS (int 21h), the multiplex interrupt (int 2Fh) and, on the
// protected-mode profiles, the extender and its DPMI host (int 31h).
// It models what the layer can observe, not the x86 instruction set.
//
// Test-facing API: build a Machine from a MachineConfig, set regs(), issue
// software_interrupt(n) or far_call(p), read interrupt_log(); each device's
// header says what it offers through video(), serial_port(i), keyboard(),
// dos(), multiplex(), dpmi().
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pc/arena.hpp"
#include "platform/pc/clock.hpp"
#include "platform/pc/descriptors.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/dpmi.hpp"
#include "platform/pc/errors.hpp"
#include "platform/pc/extender.hpp"
#include "platform/pc/far_ptr.hpp"
#include "platform/pc/handler.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/machine_config.hpp"
#include "platform/pc/memory.hpp"
#include "platform/pc/multiplex.hpp"
#include "platform/pc/profile.hpp"
#include "platform/pc/registers.hpp"
#include "platform/pc/uart.hpp"
#include "platform/pc/video.hpp"

namespace pc {

// Where things live in the first megabyte (linear addresses).
namespace map {
inline constexpr uint16_t dos_kernel_segment = 0x0070;   // DOS's handlers
inline constexpr uint16_t host_stack_segment = 0x0F00;   // real-mode stack of the extender and DPMI host
inline constexpr uint16_t host_stack_top = 0x1000;       // 4 KB, just below the data segment
inline constexpr uint16_t program_code_segment = 0x0800; // the program's code
inline constexpr uint16_t data_segment = 0x1000;         // the program's data segment
inline constexpr uint16_t stack_segment = 0x2000;        // the program's stack
inline constexpr uint16_t initial_sp = 0xFFFE;
inline constexpr uint32_t low_memory_begin = 0x30000;    // run-time memory (real mode) or free DOS memory
inline constexpr uint32_t low_memory_end_real = 0xA0000;
inline constexpr uint32_t low_memory_end_protected = 0x90000;
inline constexpr uint16_t transfer_segment = 0x9000;     // the extender's real-mode buffer, 64 KB
inline constexpr uint16_t bios_segment = 0xF000;
inline constexpr uint16_t host_return_offset = 0xFF00;   // where the host's real-mode calls return to
inline constexpr uint32_t extended_begin = 0x110000;     // run-time memory (protected mode)
inline constexpr uint32_t extended_bytes = 0x200000;
inline constexpr uint32_t memory_bytes = extended_begin + extended_bytes;
} // namespace map

// One software interrupt or far call that the program issued, as recorded for
// --trace and for tests.
struct InterruptRecord {
    enum class Road : uint8_t {
        direct,    // INT in real or virtual-8086 mode
        protected_,// INT in protected mode (reflected or answered by the host)
        simulated, // run in real mode by DPMI 0300h
        far_call,  // a far call to a handler address
    };
    uint8_t number = 0;
    Road road = Road::direct;
    Registers before;
    FarPtr target; // far_call: the address called
    bool vector_handler = false; // far_call: target is the handler of int `number`
};

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    explicit Machine(const Profile& profile) : Machine(config_of(profile)) {}
    static MachineConfig config_of(const Profile& profile) {
        MachineConfig c;
        c.profile = &profile;
        return c;
    }
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Profile& profile() const { return profile_; }
    const MachineConfig& config() const { return config_; }
    Memory& memory() { return memory_; }
    DescriptorTables& descriptors() { return descriptors_; }
    Registers& regs() { return regs_; }
    Clock& clock() { return clock_; }
    Tick now() const { return clock_.now(); }
    void tick() { clock_.advance(); }

    // Whether the CPU currently runs protected-mode code. It is the profile's
    // run mode, except while the extender runs a real-mode handler.
    bool in_protected_mode() const { return protected_now_; }
    void set_protected_now(bool on) { protected_now_ = on; }

    // Address resolution. `resolve` checks the whole range against the
    // segment's limit (64 KB in real mode) and the memory's size and gives
    // the linear address; `bytes` gives the span.
    uint32_t resolve(FarPtr p, uint32_t length);
    std::span<uint8_t> bytes(FarPtr p, uint32_t length);
    uint32_t resolve_real(FarPtr p, uint32_t length);
    std::span<uint8_t> real_bytes(FarPtr p, uint32_t length);
    // From p to the end of its segment (at most 64 KB).
    std::span<uint8_t> bytes_to_segment_end(FarPtr p);
    bool a20_enabled() const { return profile_.processor != Processor::i8086; }

    // The program's data and stack segments in the profile's run mode
    // (paragraph numbers in real mode, selectors in protected mode).
    uint16_t program_data_segment() const { return program_data_; }
    uint16_t program_stack_segment() const { return program_stack_; }
    uint16_t program_code_segment() const { return program_code_; }
    // Free conventional memory that DOS (and DPMI 0100h) allocate from.
    Arena& dos_memory() { return dos_memory_; }

    // Stack of the current mode (SS:SP).
    void push(uint16_t value);
    uint16_t pop();

    // Processor facts the program can probe.
    void push_sp();                     // pushes SP, or SP - 2 on an 8086
    uint16_t machine_status_word();     // SMSW; an 8086 has no such instruction
    void load_flags(uint16_t value);    // POPF: IOPL changes only where it may

    // Interrupt vector table and handlers at real-mode addresses.
    FarPtr vector(uint8_t number);
    void set_vector(uint8_t number, FarPtr address);
    void install_handler(FarPtr real_address, Handler handler);
    // Installs a handler at a fresh address in the given segment and points
    // the vector at it.
    FarPtr hook_vector(uint8_t number, uint16_t segment, Handler handler);
    bool has_handler(FarPtr real_address) const;

    // What the program does.
    void software_interrupt(uint8_t number);  // INT n in the current mode
    void far_call(FarPtr target);              // CALL FAR target
    // INT n executed in real mode (by the extender, the DPMI host or a test).
    void real_mode_interrupt(uint8_t number);
    // From protected mode: switches to real mode with `real` (its own stack
    // and segments), runs INT n there and comes back to the registers and
    // mode as they were; gives the registers the handler returned with.
    Registers interrupt_in_real_mode(uint8_t number, const Registers& real);

    // What protected-mode code sees of INT n: the extender on protected-mode
    // profiles; a test may put its own in place.
    using ProtectedInterrupt = std::function<void(Machine&, uint8_t number)>;
    void set_protected_interrupt(ProtectedInterrupt f) { protected_interrupt_ = std::move(f); }

    // I/O ports. A port without a device reads FFh.
    uint8_t port_in(uint16_t port);
    void install_ports(uint16_t first, uint16_t count, PortReader reader);

    // Devices.
    VideoAdapter& video() { return *video_; }
    // COM1 (index 0) and COM2 (1); null for an absent port.
    Uart* serial_port(unsigned index) { return index < 2 ? serial_ports_[index] : nullptr; }
    Keyboard& keyboard() { return *keyboard_; }
    Dos& dos() { return *dos_; }
    Multiplex& multiplex() { return *multiplex_; }
    // The DPMI host; it answers int 31h only on protected-mode profiles.
    DpmiHost& dpmi() { return *dpmi_; }

    // Record of issued interrupts.
    std::vector<InterruptRecord>& interrupt_log() { return interrupt_log_; }
    void set_recording(bool on) { recording_ = on; }
    void record(const InterruptRecord& r);
    using TraceSink = std::function<void(const std::string& line)>;
    void set_trace_sink(TraceSink sink) { trace_sink_ = std::move(sink); }
    static std::string trace_line(const InterruptRecord& r);

    // Waits. A device reports each poll that found nothing; when no device has
    // an event left to deliver and the program keeps polling, the machine
    // stalls instead of spinning forever.
    void note_idle_poll(const char* what);
    void note_activity() { idle_polls_ = 0; }
    using PendingQuery = std::function<bool()>;
    void add_pending_query(PendingQuery q) { pending_queries_.push_back(std::move(q)); }
    void set_stall_bound(uint64_t polls) { stall_bound_ = polls; }

private:
    [[noreturn]] static void passes_segment_end(FarPtr p, uint32_t length);
    [[noreturn]] static void wraps_at_one_megabyte(FarPtr p);
    [[noreturn]] static void no_descriptor(uint16_t selector);
    [[noreturn]] static void passes_limit(FarPtr p, uint32_t length, uint32_t limit);
    [[noreturn]] static void beyond_limit(FarPtr p);
    [[noreturn]] static void maps_outside_memory(uint16_t selector);
    void wire_devices();
    void attach_serial_port(unsigned index, const MachineConfig::SerialPort& port, uint16_t base);
    Return run_handler(const Handler& handler);
    void return_from(Return kind, uint16_t handler_flags, FarPtr expected);
    FarPtr next_handler_address(uint16_t segment);

    MachineConfig config_;
    const Profile& profile_;
    Memory memory_;
    DescriptorTables descriptors_;
    Registers regs_;
    Clock clock_;
    bool protected_now_ = false;
    uint16_t program_code_ = map::program_code_segment;
    uint16_t program_data_ = map::data_segment;
    uint16_t program_stack_ = map::stack_segment;
    Arena dos_memory_;
    std::unordered_map<uint32_t, Handler> handlers_;
    std::map<uint16_t, uint16_t> next_handler_offset_;
    std::map<uint16_t, std::pair<uint16_t, PortReader>> ports_;
    ProtectedInterrupt protected_interrupt_;
    std::vector<InterruptRecord> interrupt_log_;
    bool recording_ = true;
    TraceSink trace_sink_;
    uint64_t idle_polls_ = 0;
    uint64_t stall_bound_ = 200000;
    std::vector<PendingQuery> pending_queries_;

    std::unique_ptr<VideoAdapter> video_;
    std::unique_ptr<Uart> uarts_[2];
    Uart* serial_ports_[2] = {nullptr, nullptr};
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Multiplex> multiplex_;
    std::unique_ptr<DpmiHost> dpmi_;
    std::unique_ptr<Extender> extender_;
};

} // namespace pc
