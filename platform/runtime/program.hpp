#pragma once
// One run of the program on one machine: the symbol table, the memory
// manager, the static data, and the call of a native with its frame. The
// extend interface's operations are the frame's; xbase/ forwards to them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/machine.hpp"
#include "platform/runtime/errors.hpp"
#include "platform/runtime/memory_manager.hpp"
#include "platform/runtime/symbols.hpp"
#include "platform/runtime/value.hpp"

namespace runtime {

struct Settings {
    MemorySettings memory;
    int epoch = 1900;
};

// An argument of a call: a value, or a reference to the caller's variable.
struct Arg {
    Arg() = default;
    Arg(Value v) : value(std::move(v)) {}
    static Arg by_ref(Value& variable) {
        Arg a;
        a.ref = &variable;
        return a;
    }
    Value value;
    Value* ref = nullptr;
};

// What the stand-ins hold on the program's behalf. A call of a native must
// leave it as it found it.
struct Ledger {
    std::size_t fixed_blocks = 0;
    uint32_t fixed_bytes = 0;
    std::size_t vm_segments = 0;
    std::size_t vm_locks = 0;
    std::size_t extend_locks = 0;
    std::size_t string_blocks = 0;
    unsigned ldt_descriptors = 0;  // allocated through DPMI 0000h
    std::size_t dos_blocks = 0;    // allocated through DPMI 0100h
    friend bool operator==(const Ledger&, const Ledger&) = default;
    std::string describe() const;
};

// A string of the call placed in simulated memory.
struct PlacedString {
    Text host;
    bool writable = false; // the frame's private copy, written back at the end
    MemoryManager::Placed where;
};

class Frame {
public:
    // The frame works on `args` in place: by-value arguments are its locals.
    // `placed` is empty storage that the program keeps from call to call.
    Frame(class Program& program, std::span<Arg> args, std::vector<PlacedString>& placed);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Arguments.
    int parinfo(int n) const;
    int parinfa(int n, int i) const;
    pc::FarPtr parc(int n);
    pc::FarPtr parc(int n, int i);
    uint16_t parclen(int n) const;
    uint16_t parclen(int n, int i) const;
    int16_t parni(int n) const;
    int16_t parni(int n, int i) const;
    int parl(int n) const;
    int parl(int n, int i) const;

    // Stores.
    void storni(int16_t v, int n);
    void storni(int16_t v, int n, int i);
    void storclen(pc::FarPtr s, uint16_t len, int n);
    void storclen(pc::FarPtr s, uint16_t len, int n, int i);

    // Results.
    void retc(pc::FarPtr s);
    void retclen(pc::FarPtr s, uint16_t len);
    void retni(int16_t v);
    void retnl(int32_t v);
    void retl(int v);
    void retds(pc::FarPtr t);

    const Value& result() const { return result_; }
    Value take_result() { return std::move(result_); }
    std::size_t extend_locks() const { return lock_count_; }

    // End of the call: write private strings back, check that no read-only
    // string was written, release the string space.
    void finish();
    void abandon();

private:
    static constexpr std::size_t max_extend_locks = 16;
    Value* argument(int n);
    const Value* argument(int n) const;
    const Value* element(int n, int i) const;
    Value* element_slot(int n, int i);
    pc::FarPtr place(const Value& v, bool writable);
    void lock(int n, int i);
    Text read_text(pc::FarPtr s, uint32_t len);
    Text read_c_string(pc::FarPtr s);
    static int16_t to_int16(const Value* v);
    static Value make_private(const Value* old, uint16_t len);

    Program& program_;
    std::span<Arg> args_;
    Value result_;
    // The parameters locked, (n, i); the 17th ends the program.
    struct Parameter {
        int n, i;
        friend bool operator==(Parameter, Parameter) = default;
    };
    std::array<Parameter, max_extend_locks> locked_; // the first lock_count_ are set
    std::size_t lock_count_ = 0;
    std::vector<PlacedString>& placed_;
};

class Program {
public:
    Program(pc::Machine& machine, SymbolTable symbols, Settings settings = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Calls a native by its xBase name. Unknown names are a RunTimeError.
    Value call(std::string_view name, std::vector<Arg> args = {});
    // Calls a function as a native, with a frame of its own (tests use this
    // for the layer's internal routines).
    Value call(NativeFunction function, std::vector<Arg> args = {});
    // Calls a function as a native with arguments that the caller keeps, as
    // a run time keeps them on its evaluation stack; the frame copies them.
    Value call_with(NativeFunction function, std::span<const Arg> args);

    bool has_function(std::string_view name) const { return symbols_.find(name) != nullptr; }
    const SymbolTable& symbols() const { return symbols_; }
    pc::Machine& machine() { return machine_; }
    MemoryManager& memory() { return memory_; }
    const Settings& settings() const { return settings_; }
    Ledger ledger() const;
    // A fatal error, fault or stall ends the run.
    bool ended() const { return ended_; }

    static Program& current();
    static bool in_call();
    Frame& frame();

    // Static data of the layer, in the data segment.
    pc::FarPtr static_address(uint16_t offset) const {
        return pc::FarPtr{offset, machine_.program_data_segment()};
    }

private:
    Value run(NativeFunction function, std::span<Arg> args);
    void check_may_call() const;
    void check_contract() const;
    void load_statics();

    pc::Machine& machine_;
    SymbolTable symbols_;
    Settings settings_;
    MemoryManager memory_;
    Frame* frame_ = nullptr;
    bool ended_ = false;
    pc::FarPtr stack_at_entry_; // SS:SP as the running native found it
    // Storage of the frame kept from call to call, so that a call allocates
    // nothing for its bookkeeping once the first calls have sized it.
    std::vector<Arg> kept_args_;
    std::vector<PlacedString> placed_;
};

} // namespace runtime
