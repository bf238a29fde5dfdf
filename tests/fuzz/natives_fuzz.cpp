// Every native under input of any shape: the input picks a machine, fault
// switches of the machine and the run time, and a few calls by name with
// arguments of every type. After each call: no fatal error but those the
// memory manager may raise, the ledger clean, and no argument passed by
// value changed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "layer/symbol_table.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/program.hpp"
#include "tests/fuzz/fault_switches.hpp"

namespace {

using runtime::Arg;
using runtime::Value;

// Aborts rather than returns, so that the fuzzer records a failed check as a crash and keeps the
// input that led to it.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// Made once per process, on the first call; the process id keeps parallel fuzz jobs out of each
// other's files. What a native writes there stays for later inputs of the same process.
const std::string& drive_directory() {
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("xnative-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        // std::atexit takes a plain function, which cannot capture d, hence the static copy. It is
        // constructed before the handler is registered, so it is still alive when the handler
        // runs. An abort skips the handler and leaves the directory behind.
        static const std::filesystem::path remove_at_exit = d;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(remove_at_exit, ignored);
        });
        return d.string();
    }();
    return dir;
}

Value make_value(FuzzedDataProvider& in, int depth);

std::string make_bytes(FuzzedDataProvider& in) {
    // Mostly short strings; now and then a long one, up to the run time's
    // limit, filled from a short pattern so that it costs little input.
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: {
        auto length = in.ConsumeIntegralInRange<std::size_t>(256, runtime::max_string_bytes);
        std::string pattern = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(1, 8));
        // The provider returns fewer bytes than asked for once the input runs out. An empty
        // pattern would keep the loop below from ever ending.
        if (pattern.empty()) pattern = "a";
        std::string s;
        s.reserve(length);
        while (s.size() < length) s += pattern;
        // Cuts off the overshoot of the last copy: for a length of 256 and a pattern of 7 bytes
        // the loop stops at 37 copies, 259 bytes.
        s.resize(length);
        return s;
    }
    default: return in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 300));
    }
}

Value make_number(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    // This range passes both ends of a signed and of an unsigned 16-bit word, where conversions in
    // a native are most likely to go wrong.
    case 0: return Value::integer(in.ConsumeIntegralInRange<int64_t>(-70000, 70000));
    case 1: return Value::integer(in.ConsumeIntegral<int64_t>());
    case 2: return Value::real(in.ConsumeFloatingPoint<double>(), in.ConsumeIntegralInRange<uint8_t>(0, 9));
    default: return Value::real(in.ConsumeFloatingPointInRange<double>(-70000.0, 70000.0), 2);
    }
}

// The depth bounds the nesting: the array case can only be drawn while depth is above 0. Starting
// from 2, an array may hold arrays, but those hold only plain values.
Value make_value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange(0, depth > 0 ? 6 : 5)) {
    case 0: return Value::nil();
    case 1: return Value::string(make_bytes(in));
    case 2: return make_number(in);
    case 3: return Value::logical(in.ConsumeBool());
    case 4: return Value::date(in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(1757584, 2816788));
    case 5: return make_number(in);
    default: {
        runtime::Array elements;
        static constexpr int longest[] = {3, 14, 14, 300};
        auto count = in.ConsumeIntegralInRange(0, longest[in.ConsumeIntegralInRange(0, 3)]);
        // Once the input is used up each draw gives its minimum, so the rest of a long array is
        // filled with NIL and the recursion ends.
        for (int i = 0; i < count; ++i) elements.push_back(make_value(in, depth - 1));
        return Value::array(std::move(elements));
    }
    }
}

// A deep copy of a value, to tell afterwards whether it changed.
Value snapshot(const Value& v) {
    // A string is rebuilt from its bytes, so that the snapshot does not depend on whether copies
    // of a Value share storage.
    if (!v.is_array()) return v.is_string() ? Value::string(v.bytes()) : v;
    runtime::Array copy;
    for (const auto& e : v.elements()) copy.push_back(snapshot(e));
    return Value::array(std::move(copy));
}

std::string pick_name(FuzzedDataProvider& in, const runtime::SymbolTable& symbols) {
    const auto& entries = symbols.entries();
    // The test for an empty table comes first, as size() - 1 below would wrap around. One draw in
    // 32 gives an arbitrary name, to reach the path for calls to an unknown function.
    if (entries.empty() || in.ConsumeIntegralInRange(0, 31) == 0) return in.ConsumeRandomLengthString(12);
    auto it = entries.begin();
    std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, entries.size() - 1));
    return std::string(it->second.name);
}

// After refused frees the descriptor and DOS block counts are taken as matching, and all other
// counts must still be equal. The first parameter is a copy, so the program's own ledger is not
// touched.
bool ledger_back(runtime::Ledger now, const runtime::Ledger& start, const fuzz::Switches& switches) {
    if (switches.frees_refused) {
        now.ldt_descriptors = start.ldt_descriptors;
        now.dos_blocks = start.dos_blocks;
    }
    return now == start;
}

// `carried` holds the values of the call before, still alive, so that a
// call may be passed a value again whose string the run time kept placed.
void run_one_call(FuzzedDataProvider& in, runtime::Program& program, const std::string& name,
                  const fuzz::Switches& switches, std::vector<Value>& carried) {
    const int count = in.ConsumeIntegralInRange(0, 6);
    std::vector<Value> values;
    std::vector<bool> by_ref;
    for (int i = 0; i < count; ++i) {
        if (!carried.empty() && in.ConsumeIntegralInRange(0, 3) == 0)
            values.push_back(carried[in.ConsumeIntegralInRange<std::size_t>(0, carried.size() - 1)]);
        else
            values.push_back(make_value(in, 2));
        by_ref.push_back(in.ConsumeIntegralInRange(0, 3) == 0);
    }
    carried = values;
    std::vector<Value> before;
    for (const auto& v : values) before.push_back(snapshot(v));
    std::vector<Arg> args;
    for (int i = 0; i < count; ++i) args.push_back(by_ref[i] ? Arg::by_ref(values[i]) : Arg(values[i]));

    const runtime::Ledger start = program.ledger();
    static const bool verbose = std::getenv("XNATIVE_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "call %s with %d arguments:", name.c_str(), count);
        for (const auto& v : values) {
            std::string shown = v.is_string()   ? "string of " + std::to_string(v.bytes().size())
                                : v.is_array()  ? "array of " + std::to_string(v.elements().size())
                                : v.is_number() ? std::to_string(v.number().as_double())
                                                : "other";
            std::fprintf(stderr, " %s", shown.c_str());
        }
        std::fprintf(stderr, "\n");
    }
    try {
        program.call(name, std::move(args));
    } catch (const runtime::RunTimeError&) {
        if (program.has_function(name)) fail("run-time error from " + name);
        return;
    } catch (const runtime::FatalError& e) {
        if (e.code != runtime::fatal::memory_exhausted && e.code != runtime::fatal::too_many_locks)
            fail(name + ": " + e.what());
        return;
    } catch (const pc::Stall&) {
        return; // a wait that could never end was stopped, not spun forever
    } catch (const pc::Fault& e) {
        if (!fuzz::may_fault(name)) fail(name + " faulted: " + e.what());
        return;
    } catch (const runtime::ContractViolation& e) {
        fail(name + " broke the call contract: " + e.what());
    }
    if (!ledger_back(program.ledger(), start, switches))
        fail(name + " left " + program.ledger().describe() + " where it found " + start.describe());
    for (int i = 0; i < count; ++i) {
        // Arrays are shared by reference: a native may store into them.
        if (by_ref[i] || before[i].is_array()) continue;
        if (!(values[i] == before[i])) fail(name + " changed argument " + std::to_string(i + 1) + " passed by value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const runtime::SymbolTable symbols = layer::symbol_table();

    pc::MachineConfig config;
    auto profiles = pc::profiles();
    config.profile = &profiles[in.ConsumeIntegralInRange<std::size_t>(0, profiles.size() - 1)];
    config.adapter = static_cast<pc::Adapter>(in.ConsumeIntegralInRange(0, 4));
    config.drive_directory = drive_directory();
    config.com1.present = in.ConsumeIntegralInRange(0, 3) != 0;
    config.com2.present = in.ConsumeIntegralInRange(0, 3) != 0;
    config.keys = in.ConsumeRandomLengthString(4);

    runtime::Settings settings;
    if (in.ConsumeBool()) settings.memory.fixed_heap_bytes = in.ConsumeIntegralInRange<uint32_t>(0, 70000);
    settings.memory.vm_moves_on_unlock = in.ConsumeBool();
    settings.memory.vm_lock_fails = in.ConsumeIntegralInRange(0, 7) == 0;
    settings.epoch = in.ConsumeIntegralInRange(1900, 2000);

    pc::Machine machine(config);
    machine.set_recording(false);
    machine.set_stall_bound(20000);
    const fuzz::Switches switches = fuzz::apply_fault_switches(in, machine);
    runtime::Program program(machine, symbols, settings);

    const int calls = in.ConsumeIntegralInRange(1, 4);
    std::vector<Value> carried;
    for (int c = 0; c < calls && !program.ended(); ++c)
        run_one_call(in, program, pick_name(in, symbols), switches, carried);
    return 0;
}
