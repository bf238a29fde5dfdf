/*
 * Holds key arrivals in tick order and answers int 16h from them. A query first lets the attached
 * source push its keys through press_at, then compares the front arrival with the machine's clock,
 * so a key can sit in the queue before it counts as waiting. Reading a key moves virtual time
 * forward when none is there, while the status call only looks and reports idle polls to the
 * machine's stall counter.
 */
#include "platform/pc/keyboard.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/pc/machine.hpp"

namespace pc {

namespace {
constexpr uint8_t function_read_key = 0x00;
constexpr uint8_t function_key_status = 0x01;
constexpr int terminal_idle_ms = 10;
} // namespace

void ScheduledKeys::poll(Tick now, Keyboard& keyboard) {
    if (!started_) {
        started_ = true;
        first_poll_ = now;
    }
    for (; next_ < text_.size(); ++next_) {
        // With a first poll at tick 100 the keys fall due at 104, 108, 112. A late poll hands over
        // each overdue key with its own due tick, not the tick of the poll.
        Tick due = first_poll_ + (next_ + 1) * spacing_ticks;
        if (due > now) return;
        keyboard.press_at(due, static_cast<uint8_t>(text_[next_]));
    }
}

TerminalKeys::~TerminalKeys() {
    if (restore_terminal_) ::tcsetattr(STDIN_FILENO, TCSANOW, static_cast<termios*>(saved_.get()));
}

void TerminalKeys::set_up() {
    // Set before anything can fail, so a pipe or a failed tcgetattr is not tried again at each
    // poll.
    set_up_ = true;
    if (!::isatty(STDIN_FILENO)) return;
    auto saved = std::make_shared<termios>();
    if (::tcgetattr(STDIN_FILENO, saved.get()) != 0) return;
    saved_ = saved;
    termios raw = *saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    restore_terminal_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void TerminalKeys::poll(Tick now, Keyboard& keyboard) {
    if (!set_up_) set_up();
    while (!at_end_) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Readiness is asked first because read gives 0 at end of input but also, with VMIN 0,
        // when nothing has been typed.
        if (::poll(&p, 1, 0) <= 0) return;
        unsigned char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) keyboard.press_at(now, c);
        else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) at_end_ = true;
        else return;
    }
}

void TerminalKeys::idle() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, terminal_idle_ms);
}

void Keyboard::press_at(Tick at, uint16_t key) {
    // upper_bound places a key after those with the same tick, so equal arrivals keep the order in
    // which they were pressed.
    auto it = std::upper_bound(keys_.begin(), keys_.end(), at, [](Tick t, const Arrival& a) { return t < a.at; });
    keys_.insert(it, Arrival{at, key});
}

void Keyboard::refresh() {
    if (source_) source_->poll(machine_.now(), *this);
}

bool Keyboard::key_waiting() {
    refresh();
    return !keys_.empty() && keys_.front().at <= machine_.now();
}

std::size_t Keyboard::waiting() {
    refresh();
    return static_cast<std::size_t>(std::count_if(keys_.begin(), keys_.end(),
                                                  [&](const Arrival& a) { return a.at <= machine_.now(); }));
}

// Only what is still to arrive can end a wait (see the UART's).
bool Keyboard::events_to_come() const {
    for (const auto& k : keys_)
        if (k.at > machine_.now()) return true;
    return source_ && !source_->exhausted();
}

Return Keyboard::bios(Machine& machine) {
    switch (machine.regs().ah()) {
    case function_read_key: return read_key(machine);
    case function_key_status: return key_status(machine);
    default: return Return::iret;
    }
}

Return Keyboard::read_key(Machine& machine) {
    while (!key_waiting()) {
        if (!events_to_come()) throw Stall("int 16h 00h waits for a key that can never come");
        if (!keys_.empty()) {
            // The front key lies in the future here, so the difference is positive: at tick 100
            // with a key at 150 the clock moves 50.
            machine.clock().advance(keys_.front().at.count - machine.now().count);
        } else {
            if (source_) source_->idle();
            // Time has to move even with an empty buffer, or a scheduled key would never fall due.
            machine.tick();
        }
    }
    machine.regs().ax = keys_.front().key;
    keys_.pop_front();
    machine.note_activity();
    return Return::iret;
}

Return Keyboard::key_status(Machine& machine) {
    Registers& r = machine.regs();
    if (key_waiting()) {
        r.ax = keys_.front().key;
        r.set_zero(false);
        machine.note_activity();
    } else {
        r.set_zero(true);
        machine.note_idle_poll("int 16h 01h");
    }
    // A plain iret would bring back the caller's stacked flags and lose the ZF set here.
    return Return::iret_keep_status;
}

} // namespace pc
