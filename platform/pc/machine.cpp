#include "platform/pc/machine.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/pc/bios_data.hpp"
#include "platform/pc/resting_keys.hpp"
#include "platform/pc/serial_bios.hpp"

namespace pc {

namespace {
std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}
} // namespace

// In real mode the DOS arena begins and ends at the same address, so it has nothing to give out.
// Under a protected-mode profile it runs up to the transfer buffer's segment.
Machine::Machine(const MachineConfig& config)
    : config_(config), profile_(*config.profile), memory_(map::memory_bytes), protected_now_(config.profile->protected_mode()),
      dos_memory_(map::low_memory_begin, config.profile->protected_mode() ? map::low_memory_end_protected
                                                                  : map::low_memory_begin) {
    const Profile& profile = profile_;
    if (profile.protected_mode()) {
        // The extender loads the program's segments behind selectors of its own.
        auto selector = [&](uint16_t segment) {
            // Each selector covers the same 64 KB as the paragraph it replaces: segment 1000h
            // becomes base 10000h with limit FFFFh, so offsets mean the same in both modes.
            return *descriptors_.allocate(DescriptorOwner::system, uint32_t{segment} << 4, 0xFFFF);
        };
        program_code_ = selector(map::program_code_segment);
        program_data_ = selector(map::data_segment);
        program_stack_ = selector(map::stack_segment);
    }
    regs_.cs = program_code_;
    regs_.ip = 0x0100;
    regs_.ds = program_data_;
    regs_.es = program_data_;
    regs_.ss = program_stack_;
    regs_.sp = map::initial_sp;
    regs_.flags = flag::always_one | flag::interrupt;
    if (profile.processor == Processor::i8086) regs_.flags |= 0xF000; // bits 12-15 read as 1
    else if (!profile.iopl_may_change) regs_.flags |= flag::iopl_mask;
    wire_devices();
}

// The board: which device sits at which port and which handler at which
// vector. BIOS handlers live in ROM, DOS's in its kernel segment.
void Machine::wire_devices() {
    // The order matters: the BIOS data area is filled from the serial ports' bases and the video
    // adapter's port, so those devices must exist first. The vector handlers capture the machine
    // and look up their device when called.
    constexpr uint8_t int_video = 0x10, int_serial = 0x14, int_keyboard = 0x16, int_dos = 0x21,
                      int_multiplex = 0x2F;

    video_ = std::make_unique<VideoAdapter>(config_.adapter);
    keyboard_ = std::make_unique<Keyboard>(*this);
    dos_ = std::make_unique<Dos>(config_.drive_directory);
    multiplex_ = std::make_unique<Multiplex>(profile_);
    dpmi_ = std::make_unique<DpmiHost>(*this);

    attach_serial_port(0, config_.com1, bios_data::com1_base);
    attach_serial_port(1, config_.com2, bios_data::com2_base);
    // An absent port is entered with base 0.
    uint16_t com_bases[bios_data::com_port_count] = {
        serial_ports_[0] ? serial_ports_[0]->base() : uint16_t{0},
        serial_ports_[1] ? serial_ports_[1]->base() : uint16_t{0}, 0, 0};
    bios_data::fill(memory_, com_bases, video_->crt_controller_port());

    // Scheduled text takes precedence; the terminal is used only when the configuration holds no
    // keys.
    if (!config_.keys.empty()) keyboard_->attach(std::make_unique<ScheduledKeys>(config_.keys));
    else if (config_.keys_from_terminal) keyboard_->attach(std::make_unique<RestingTerminalKeys>());
    // note_idle_poll asks this before it declares a stall, so a key still to come keeps a polling
    // program alive.
    add_pending_query([this] { return keyboard_->events_to_come(); });

    hook_vector(int_video, map::bios_segment, [this](Machine& m) { return video_->bios(m); });
    hook_vector(int_serial, map::bios_segment, [this](Machine& m) { return serial_bios::bios(m, serial_ports_); });
    hook_vector(int_keyboard, map::bios_segment, [this](Machine& m) { return keyboard_->bios(m); });
    hook_vector(int_dos, map::dos_kernel_segment, [this](Machine& m) { return dos_->handler(m); });
    hook_vector(int_multiplex, map::dos_kernel_segment, [this](Machine& m) { return multiplex_->handler(m); });

    if (profile_.protected_mode()) {
        extender_ = std::make_unique<Extender>(*this);
        set_protected_interrupt([this](Machine&, uint8_t number) { extender_->interrupt(number); });
    }
}

void Machine::attach_serial_port(unsigned index, const MachineConfig::SerialPort& port, uint16_t base) {
    if (!port.present) return;
    const char* name = index == 0 ? "COM1" : "COM2";
    // The machine owns the UART through uarts_; serial_ports_ and the two lambdas below borrow the
    // raw pointer. An absent port leaves both entries null.
    uarts_[index] = std::make_unique<Uart>(*this, name, base);
    Uart* uart = uarts_[index].get();
    serial_ports_[index] = uart;
    if (!port.device_path.empty()) uart->attach(open_byte_source(name, port.device_path));
    // The reader turns the port number into a register index by subtracting the base, so base + 5
    // reads register 5.
    install_ports(base, uart_register::count,
                  [uart](Machine&, uint16_t p) { return uart->read_register(static_cast<uint16_t>(p - uart->base())); });
    add_pending_query([uart] { return uart->events_to_come(); });
}

void Machine::push_sp() {
    // An 8086 stores SP as it is after the decrement: from FFFEh it pushes FFFCh, where later
    // processors push FFFEh. SP is put back before push because push does its own decrement.
    if (profile_.processor == Processor::i8086) {
        regs_.sp = static_cast<uint16_t>(regs_.sp - 2);
        uint16_t value = regs_.sp;
        regs_.sp = static_cast<uint16_t>(regs_.sp + 2);
        push(value);
    } else {
        push(regs_.sp);
    }
}

uint16_t Machine::machine_status_word() {
    if (profile_.processor == Processor::i8086) throw Fault("invalid opcode: SMSW on an 8086");
    // Bit 0 is the protection-enable bit. It reads as set in every CPU mode except plain real
    // mode, which is how a program can tell that it does not own the machine.
    return profile_.cpu_mode == CpuMode::real ? 0xFFF0 : 0xFFF1;
}

void Machine::load_flags(uint16_t value) {
    uint16_t keep = 0;
    if (profile_.processor == Processor::i8086) keep = 0xF000;
    else if (!profile_.iopl_may_change) keep = flag::iopl_mask;
    // Bits in keep come from the current flags, the rest from value. With IOPL locked at 3 and
    // flags 3202h, loading 0000h gives 3002h.
    value = static_cast<uint16_t>((value & ~keep) | (regs_.flags & keep) | flag::always_one);
    if (profile_.processor == Processor::i8086) value |= 0xF000;
    regs_.flags = value;
}

Machine::~Machine() = default;

void Machine::passes_segment_end(FarPtr p, uint32_t length) {
    throw Fault("access at " + hex4(p.segment) + ":" + hex4(p.offset) + " of " + std::to_string(length) +
                " bytes passes the end of its segment");
}

void Machine::wraps_at_one_megabyte(FarPtr p) {
    throw Fault("access at " + hex4(p.segment) + ":" + hex4(p.offset) + " wraps at 1 MB");
}

void Machine::no_descriptor(uint16_t selector) {
    throw Fault("selector " + hex4(selector) + " names no descriptor");
}

void Machine::passes_limit(FarPtr p, uint32_t length, uint32_t limit) {
    throw Fault("access at " + hex4(p.segment) + ":" + hex4(p.offset) + " of " + std::to_string(length) +
                " bytes passes the limit " + std::to_string(limit));
}

void Machine::beyond_limit(FarPtr p) {
    throw Fault("offset " + hex4(p.offset) + " beyond the limit of " + hex4(p.segment));
}

void Machine::maps_outside_memory(uint16_t selector) {
    throw Fault("selector " + hex4(selector) + " maps outside memory");
}

uint32_t Machine::resolve_real(FarPtr p, uint32_t length) {
    if (uint32_t{p.offset} + length > 0x10000) passes_segment_end(p, length);
    uint32_t linear = (uint32_t{p.segment} << 4) + p.offset;
    if (!a20_enabled() && linear >= layout::one_megabyte) linear -= layout::one_megabyte;
    if (!a20_enabled() && linear < layout::one_megabyte && linear + length > layout::one_megabyte)
        wraps_at_one_megabyte(p);
    memory_.span(linear, length);
    return linear;
}

uint32_t Machine::resolve(FarPtr p, uint32_t length) {
    if (!protected_now_) return resolve_real(p, length);
    if (length == 0 && p.is_null()) return 0;
    auto d = descriptors_.lookup(p.segment);
    if (!d) no_descriptor(p.segment);
    if (length > 0 && uint64_t{p.offset} + length - 1 > d->limit) passes_limit(p, length, d->limit);
    uint64_t linear = uint64_t{d->base} + p.offset;
    if (linear > memory_.size()) maps_outside_memory(p.segment);
    memory_.span(static_cast<uint32_t>(linear), length);
    return static_cast<uint32_t>(linear);
}

std::span<uint8_t> Machine::bytes(FarPtr p, uint32_t length) {
    const uint32_t linear = resolve(p, length);
    if (length == 0) return {};
    return memory_.span(linear, length);
}

std::span<uint8_t> Machine::bytes_to_segment_end(FarPtr p) {
    uint32_t length = 0x10000u - p.offset;
    if (!protected_now_) return bytes(p, length);
    auto d = descriptors_.lookup(p.segment);
    if (!d) no_descriptor(p.segment);
    if (p.offset > d->limit) beyond_limit(p);
    length = std::min<uint32_t>(length, d->limit - p.offset + 1);
    uint64_t linear = uint64_t{d->base} + p.offset;
    if (linear >= memory_.size()) maps_outside_memory(p.segment);
    length = static_cast<uint32_t>(std::min<uint64_t>(length, memory_.size() - linear));
    return memory_.span(static_cast<uint32_t>(linear), length);
}

std::span<uint8_t> Machine::real_bytes(FarPtr p, uint32_t length) {
    uint32_t linear = resolve_real(p, length);
    return length == 0 ? std::span<uint8_t>{} : memory_.span(linear, length);
}

void Machine::push(uint16_t value) {
    // SP moves before the write and wraps within 16 bits, so a push at SP = 0 lands at FFFEh. The
    // word is stored low byte first, as pop reads it.
    regs_.sp = static_cast<uint16_t>(regs_.sp - 2);
    auto b = bytes(FarPtr{regs_.sp, regs_.ss}, 2);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t Machine::pop() {
    auto b = bytes(FarPtr{regs_.sp, regs_.ss}, 2);
    uint16_t value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    regs_.sp = static_cast<uint16_t>(regs_.sp + 2);
    return value;
}

FarPtr Machine::vector(uint8_t number) {
    // Each entry is four bytes, offset word first: int 21h sits 84h bytes into the table.
    uint32_t at = layout::ivt + 4u * number;
    return FarPtr{memory_.read16(at), memory_.read16(at + 2)};
}

void Machine::set_vector(uint8_t number, FarPtr address) {
    uint32_t at = layout::ivt + 4u * number;
    memory_.write16(at, address.offset);
    memory_.write16(at + 2, address.segment);
}

void Machine::install_handler(FarPtr real_address, Handler handler) {
    // Keyed by linear address, so F000:0100 and F010:0000 reach the same handler.
    handlers_[resolve_real(real_address, 1)] = std::move(handler);
}

bool Machine::has_handler(FarPtr real_address) const {
    uint32_t linear = (uint32_t{real_address.segment} << 4) + real_address.offset;
    return handlers_.count(linear) != 0;
}

FarPtr Machine::next_handler_address(uint16_t segment) {
    // Each segment hands out its own addresses, 0100h, 0110h, 0120h and so on, starting at the
    // first request.
    auto [it, inserted] = next_handler_offset_.try_emplace(segment, uint16_t{0x0100});
    FarPtr at{it->second, segment};
    it->second = static_cast<uint16_t>(it->second + 0x10);
    return at;
}

FarPtr Machine::hook_vector(uint8_t number, uint16_t segment, Handler handler) {
    FarPtr at = next_handler_address(segment);
    install_handler(at, std::move(handler));
    set_vector(number, at);
    return at;
}

Return Machine::run_handler(const Handler& handler) {
    // Handlers are real-mode code: they see real-mode addressing.
    bool was_protected = protected_now_;
    protected_now_ = false;
    // The destructor puts the mode back even when the handler throws, for example a Stall from a
    // key wait.
    struct Restore {
        Machine& m;
        bool on;
        ~Restore() { m.protected_now_ = on; }
    } restore{*this, was_protected};
    return handler(*this);
}

void Machine::return_from(Return kind, uint16_t handler_flags, FarPtr expected) {
    FarPtr back;
    back.offset = pop();
    back.segment = pop();
    // The retf kind leaves the stacked flags word in place, so after an INT the caller finds SP
    // two lower than before. The iret kinds pop three words, so a far call to such a handler needs
    // the flags pushed first, as PUSHF before CALL FAR does.
    if (kind != Return::retf) {
        uint16_t stacked = pop();
        regs_.flags = kind == Return::iret
                          ? stacked
                          : static_cast<uint16_t>((stacked & ~flag::status_mask) |
                                                  (handler_flags & flag::status_mask));
    }
    regs_.ip = back.offset;
    regs_.cs = back.segment;
    // Catches a handler that left the stack unbalanced or changed its return address; CS:IP
    // already hold the popped address when this throws.
    if (back != expected) {
        throw Fault("handler returned to " + hex4(back.segment) + ":" + hex4(back.offset) +
                    " instead of " + hex4(expected.segment) + ":" + hex4(expected.offset));
    }
}

void Machine::real_mode_interrupt(uint8_t number) {
    // The caller has switched to real mode (and to a real-mode stack).
    if (protected_now_) throw Fault("real-mode interrupt issued in protected mode");
    // Each interrupt costs a tick, so a program that polls in a loop moves the clock towards the
    // next event.
    tick();
    FarPtr target = vector(number);
    auto it = handlers_.find((uint32_t{target.segment} << 4) + target.offset);
    if (it == handlers_.end()) return; // nothing there: back at once, registers unchanged
    FarPtr back{regs_.ip, regs_.cs};
    push(regs_.flags);
    push(back.segment);
    push(back.offset);
    // Cleared only after the flags were pushed, as the processor does, so an iret restores the
    // caller's interrupt and trap flags.
    regs_.set_flag(flag::interrupt, false);
    regs_.set_flag(flag::trap, false);
    Return kind = run_handler(it->second);
    return_from(kind, regs_.flags, back);
}

Registers Machine::interrupt_in_real_mode(uint8_t number, const Registers& real) {
    struct Restore {
        Machine& m;
        Registers regs;
        bool protected_mode;
        ~Restore() {
            m.regs_ = regs;
            m.protected_now_ = protected_mode;
        }
    } restore{*this, regs_, protected_now_};
    regs_ = real;
    protected_now_ = false;
    real_mode_interrupt(number);
    // The result is copied before the Restore destructor runs, so the caller gets the handler's
    // registers while the machine returns to its earlier ones.
    return regs_;
}

void Machine::software_interrupt(uint8_t number) {
    InterruptRecord r;
    r.number = number;
    r.road = protected_now_ ? InterruptRecord::Road::protected_ : InterruptRecord::Road::direct;
    r.before = regs_;
    // Recorded before anything is served, so an interrupt that ends in a Fault or Stall still
    // appears in the log and trace.
    record(r);
    if (protected_now_) {
        if (!protected_interrupt_) throw Fault("no extender to serve int " + hex4(number).substr(2));
        protected_interrupt_(*this, number);
        return;
    }
    real_mode_interrupt(number);
}

void Machine::far_call(FarPtr target) {
    InterruptRecord r;
    r.road = InterruptRecord::Road::far_call;
    // Name the interrupt whose handler this is, so that a trace of a call
    // through a vector says which service was called.
    for (unsigned n = 0; n < 256 && !protected_now_; ++n) {
        if (vector(static_cast<uint8_t>(n)) == target) {
            r.number = static_cast<uint8_t>(n);
            r.vector_handler = true;
            break;
        }
    }
    r.before = regs_;
    r.target = target;
    record(r);
    tick();
    uint32_t linear = protected_now_ ? resolve(target, 1) : resolve_real(target, 1);
    auto it = handlers_.find(linear);
    if (it == handlers_.end()) return; // nothing there: back at once, registers unchanged
    FarPtr back{regs_.ip, regs_.cs};
    push(back.segment);
    push(back.offset);
    Return kind = run_handler(it->second);
    return_from(kind, regs_.flags, back);
}

uint8_t Machine::port_in(uint16_t port) {
    tick();
    // upper_bound gives the first range starting after the port; the one before it is the only
    // candidate. A range of 8 ports at 3F8h answers 3FFh, while 400h reads FFh.
    auto it = ports_.upper_bound(port);
    if (it == ports_.begin()) return 0xFF;
    --it;
    if (port >= it->first + it->second.first) return 0xFF;
    return it->second.second(*this, port);
}

void Machine::install_ports(uint16_t first, uint16_t count, PortReader reader) {
    ports_[first] = {count, std::move(reader)};
}

void Machine::record(const InterruptRecord& r) {
    if (recording_) interrupt_log_.push_back(r);
    if (trace_sink_) trace_sink_(trace_line(r));
}

std::string Machine::trace_line(const InterruptRecord& r) {
    const Registers& g = r.before;
    std::string line;
    if (r.road == InterruptRecord::Road::far_call) {
        line = "call " + hex4(r.target.segment) + ":" + hex4(r.target.offset);
    } else {
        line = "int " + hex4(r.number).substr(2);
    }
    line += " AX=" + hex4(g.ax) + " BX=" + hex4(g.bx) + " CX=" + hex4(g.cx) + " DX=" + hex4(g.dx);
    switch (r.road) {
    case InterruptRecord::Road::direct: break;
    case InterruptRecord::Road::protected_: line += " (protected mode)"; break;
    case InterruptRecord::Road::simulated: line += " (real mode, through DPMI 0300h)"; break;
    case InterruptRecord::Road::far_call:
        if (r.vector_handler) line += " (handler of int " + hex4(r.number).substr(2) + ")";
        break;
    }
    return line;
}

void Machine::note_idle_poll(const char* what) {
    // The devices are asked only once the bound is reached, by default at the 200000th idle poll
    // without activity. If one still expects an event, the count starts again from zero.
    if (++idle_polls_ < stall_bound_) return;
    for (auto& pending : pending_queries_) {
        if (pending()) {
            idle_polls_ = 0;
            return;
        }
    }
    throw Stall(std::string("waiting forever: ") + what + " polled " +
                std::to_string(idle_polls_) + " times with no event left to come");
}

} // namespace pc
