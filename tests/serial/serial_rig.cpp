#include "tests/serial/serial_rig.hpp"

#include "serial/bc_reader.hpp"
#include "xbase/storage.hpp"

namespace test {

namespace {

constexpr uint16_t com_bases[2] = {0x3F8, 0x2F8};

serial::bc_port_block seen_block;

} // namespace

uint8_t RigUart::read(pc::Machine& m, uint16_t offset) {
    pc::Tick now = m.now();
    if (offset == serial::uart_line_status) {
        ++line_status_reads;
        if (!ready(now)) {
            m.note_idle_poll("the line status register");
            return 0x60;  // transmitter empty, nothing received
        }
        m.note_activity();
        uint8_t errors = errors_shown ? 0 : queue.front().errors;
        errors_shown = true;
        return static_cast<uint8_t>(0x60 | serial::line_status::data_ready | errors);
    }
    if (offset == serial::uart_receive_buffer) {
        ++receive_buffer_reads;
        if (!ready(now)) return 0;
        uint8_t byte = queue.front().value;
        queue.pop_front();
        errors_shown = false;
        return byte;
    }
    return 0;
}

SerialRig::SerialRig(std::string_view profile) : h(profile) {
    pc::Machine& m = *h.machine;
    for (int port = 1; port <= 2; ++port) {
        set_port_base(port, com_bases[port - 1]);
        RigUart* u = &uarts[port - 1];
        m.install_ports(com_bases[port - 1], 8, [u, port](pc::Machine& mm, uint16_t p) {
            return u->read(mm, static_cast<uint16_t>(p - com_bases[port - 1]));
        });
    }
    m.add_pending_query([this] {
        pc::Tick t = now();
        for (const auto& u : uarts)
            if (!u.queue.empty() && u.queue.back().at > t) return true;
        return !keys.empty() && keys.back().first > t;
    });
    m.hook_vector(serial::keyboard_bios_interrupt, pc::map::bios_segment, [this](pc::Machine& mm) {
        pc::Registers& r = mm.regs();
        bool waiting = !keys.empty() && keys.front().first <= mm.now();
        if (r.ah() == 0x01) {
            r.set_zero(!waiting);
            if (waiting) r.ax = keys.front().second;
            else mm.note_idle_poll("the keyboard");
        } else if (r.ah() == 0x00 && waiting) {
            r.ax = keys.front().second;
            keys.pop_front();
        }
        return pc::Return::iret_keep_status;
    });
    m.hook_vector(serial::serial_bios_interrupt, pc::map::bios_segment, [](pc::Machine& mm) {
        mm.regs().ax = 0x6000;  // line status, modem status
        return pc::Return::iret;
    });
    // Registers-only interrupts in protected mode are reflected to real mode,
    // on a real-mode stack of the host's.
    m.set_protected_interrupt([](pc::Machine& mm, uint8_t number) {
        pc::Registers& r = mm.regs();
        uint16_t ss = r.ss, sp = r.sp;
        r.ss = pc::map::host_stack_segment;
        r.sp = 0xFFFE;
        mm.set_protected_now(false);
        mm.real_mode_interrupt(number);
        mm.set_protected_now(true);
        r.ss = ss;
        r.sp = sp;
    });
}

void SerialRig::set_port_base(int port, uint16_t base) {
    h.machine->memory().write16(pc::layout::bios_data + 2u * static_cast<uint32_t>(port - 1), base);
}

void SerialRig::send_byte(int port, uint8_t byte, uint64_t after, uint8_t errors) {
    uart(port).queue.push_back({now() + after, byte, errors});
}

void SerialRig::send(int port, std::string_view bytes, uint64_t after, uint8_t errors) {
    for (char c : bytes) send_byte(port, static_cast<uint8_t>(c), after++, errors);
}

void SerialRig::key(uint16_t code, uint64_t after) { keys.push_back({now() + after, code}); }

std::vector<std::pair<uint16_t, uint16_t>> SerialRig::serial_bios_calls() const {
    std::vector<std::pair<uint16_t, uint16_t>> calls;
    for (const auto& r : h.machine->interrupt_log())
        if (r.number == serial::serial_bios_interrupt) calls.emplace_back(r.before.ax, r.before.dx);
    return calls;
}

serial::bc_port_block SerialRig::block(int port) {
    if (port == 1) h.call(+[] { seen_block = serial::bc1_port_block().get(); });
    else h.call(+[] { seen_block = serial::bc2_port_block().get(); });
    return seen_block;
}

} // namespace test
