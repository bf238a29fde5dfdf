#pragma once
// The keyboard and its BIOS, int 16h:
// - AH = 00h read key: takes the first waiting key into AX (scan code in AH,
//   character in AL). With none waiting it waits, advancing the virtual clock
//   to the next key's arrival; when no key can ever come it raises pc::Stall.
// - AH = 01h key waiting: ZF clear and AX the first key, which stays in the
//   buffer; ZF set (AX as it was) when none is waiting.
// Other functions are unanswered. Keys arrive at given ticks into an
// unbounded buffer; keys given as text carry scan code 0, as keys typed on
// the numeric pad with Alt do.
//
// Test-facing API:
//   keyboard.press_at(Tick{50}, 'x')          a key (AX value) that arrives at tick 50
//   keyboard.attach(std::make_unique<...>())  a KeySource (scheduled text, the terminal)
//   keyboard.waiting()                        keys in the buffer now
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/pc/clock.hpp"
#include "platform/pc/handler.hpp"

namespace pc {

class Keyboard;

class KeySource {
public:
    virtual ~KeySource() = default;
    // Hands to the keyboard whatever keys have arrived by `now`.
    virtual void poll(Tick now, Keyboard& keyboard) = 0;
    virtual bool exhausted() const = 0;
    // Called between two polls of a program that waits for a key (int 16h
    // 00h); a source fed by a person may block briefly here.
    virtual void idle() {}
};

// The bytes of a text, one key every `spacing_ticks` ticks, the first one
// `spacing_ticks` after the first poll.
class ScheduledKeys : public KeySource {
public:
    static constexpr uint64_t spacing_ticks = 4;
    explicit ScheduledKeys(std::string text) : text_(std::move(text)) {}
    void poll(Tick now, Keyboard& keyboard) override;
    bool exhausted() const override { return next_ == text_.size(); }

private:
    std::string text_;
    std::size_t next_ = 0;
    bool started_ = false;
    Tick first_poll_{};
};

// Keys typed on standard input, read without blocking. On a terminal, input
// is switched to single keys without echo at the first poll and switched back
// when the source goes away.
class TerminalKeys : public KeySource {
public:
    TerminalKeys() = default;
    ~TerminalKeys() override;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;
    void poll(Tick now, Keyboard& keyboard) override;
    bool exhausted() const override { return at_end_; }
    void idle() override;

private:
    void set_up();
    bool set_up_ = false;
    bool restore_terminal_ = false;
    bool at_end_ = false;
    // The terminal's settings before the first poll (a termios, kept opaque
    // here so that this header does not pull in the host's terminal API).
    std::shared_ptr<void> saved_;
};

class Keyboard {
public:
    explicit Keyboard(class Machine& machine) : machine_(machine) {}

    void press_at(Tick at, uint16_t key);
    void attach(std::unique_ptr<KeySource> source) { source_ = std::move(source); }

    std::size_t waiting();
    bool events_to_come() const;

    // The int 16h handler in ROM.
    Return bios(Machine& machine);

private:
    struct Arrival {
        Tick at;
        uint16_t key;
    };
    void refresh();
    bool key_waiting();
    Return read_key(Machine& machine);
    Return key_status(Machine& machine);

    Machine& machine_;
    std::deque<Arrival> keys_;
    std::unique_ptr<KeySource> source_;
};

} // namespace pc
