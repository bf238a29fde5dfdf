/*
 * Builds a machine and a program on it, and keeps the program's ledger from just after
 * construction as the mark to compare with. The value helpers make arguments and expected results,
 * call hands them to the program by name or by function pointer, and clean compares the present
 * ledger with the mark. One Harness is one program run, so a test that needs fresh state or other
 * settings builds another.
 */
#pragma once
// A program run on a simulated PC for tests: call natives, then check that
// the call released everything it took.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "layer/symbol_table.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/dates.hpp"
#include "platform/runtime/program.hpp"

namespace test {

using runtime::Arg;
using runtime::Value;

inline Value str(std::string_view bytes) { return Value::string(bytes); }
inline Value num(int64_t v) { return Value::integer(v); }
inline Value real(double v, uint8_t decimals = 1) { return Value::real(v, decimals); }
inline Value yes() { return Value::logical(true); }
inline Value no() { return Value::logical(false); }
inline Value arr(runtime::Array elements) { return Value::array(std::move(elements)); }

struct Harness {
    explicit Harness(pc::MachineConfig config = {}, runtime::Settings settings = {},
                     runtime::SymbolTable symbols = layer::symbol_table())
        : machine(std::make_unique<pc::Machine>(config)),
          program(std::make_unique<runtime::Program>(*machine, std::move(symbols), settings)),
          start(program->ledger()) {}
    explicit Harness(std::string_view profile, runtime::Settings settings = {})
        : Harness(config_for(profile), settings) {}

    static pc::MachineConfig config_for(std::string_view profile) {
        pc::MachineConfig c;
        c.profile = pc::find_profile(profile);
        // A misspelt profile stops here, before a machine is built with a null profile.
        if (!c.profile) throw std::invalid_argument("no profile " + std::string(profile));
        return c;
    }

    Value call(std::string_view name, std::vector<Arg> args = {}) { return program->call(name, std::move(args)); }
    Value call(runtime::NativeFunction f, std::vector<Arg> args = {}) { return program->call(f, std::move(args)); }
    // Equality, not a limit: releasing too much fails as surely as releasing too little.
    bool clean() const { return program->ledger() == start; }
    std::string ledger() const { return program->ledger().describe(); }

    // The order of these three matters. Members are initialised as declared, so the program finds
    // its machine ready and start can read the program's ledger; they are destroyed in reverse, so
    // the program goes before the machine it refers to.
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<runtime::Program> program;
    runtime::Ledger start;
};

#define EXPECT_LEDGER_CLEAN(h) EXPECT_TRUE((h).clean()) << (h).ledger()

// Every profile's name, for parameterised tests.
inline std::vector<std::string> profile_names() {
    std::vector<std::string> names;
    for (const auto& p : pc::profiles()) names.emplace_back(p.name);
    return names;
}

} // namespace test
