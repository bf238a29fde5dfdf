// Soak run: every native of the layer called again and again in one program
// run on one profile; afterwards the run time's heap and string space and
// the machine's DOS memory and descriptors must stand where they started.
//
//   soak [--calls N] [--machine PROFILE]      (default 1000000 rounds on extender)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layer/symbol_table.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/keyboard.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/program.hpp"

namespace {

using runtime::Arg;
using runtime::Value;

// Everything a run must hand back, gathered so that two moments can be compared in one step. The
// defaulted equality takes in each member, so a field added here joins the check by itself, but
// take must fill it and print must show it.
struct Snapshot {
    runtime::Ledger ledger;
    unsigned descriptors_system = 0, descriptors_runtime = 0, descriptors_client = 0;
    std::size_t dos_blocks = 0;
    uint32_t dos_bytes = 0;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
    void print(const char* when) const {
        std::printf("%s: %s; descriptors system %u, run time %u, client %u; DOS memory %zu blocks, %u bytes\n",
                    when, ledger.describe().c_str(), descriptors_system, descriptors_runtime,
                    descriptors_client, dos_blocks, dos_bytes);
    }
};

Snapshot take(runtime::Program& program, pc::Machine& machine) {
    Snapshot s;
    s.ledger = program.ledger();
    // Descriptors are counted per owner: one sum could stay level while one owner gained a
    // descriptor and another lost one.
    s.descriptors_system = machine.descriptors().count(pc::DescriptorOwner::system);
    s.descriptors_runtime = machine.descriptors().count(pc::DescriptorOwner::runtime);
    s.descriptors_client = machine.descriptors().count(pc::DescriptorOwner::client);
    s.dos_blocks = machine.dos_memory().blocks();
    s.dos_bytes = machine.dos_memory().bytes_in_use();
    return s;
}

Value str(std::string s) { return Value::string(s); }
Value num(int64_t v) { return Value::integer(v); }

// Arguments come from a function of the round number, not from a fixed list, so each call gets
// newly built values and can vary them from round to round.
struct Call {
    std::string name;
    std::function<std::vector<Arg>(uint64_t round)> args;
};

} // namespace

int main(int argc, char** argv) {
    uint64_t rounds = 1000000;
    std::string profile = "extender";
    // Options are read as name and value pairs. The test on i + 1 keeps argv[i + 1] in range, so a
    // last name without a value is ignored, and an unknown name is skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--calls")) rounds = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--machine")) profile = argv[i + 1];
    }
    pc::MachineConfig config;
    config.profile = pc::find_profile(profile);
    // Status 2 marks a wrong profile name; a soak that ran and failed returns 1.
    if (!config.profile) {
        std::fprintf(stderr, "soak: no profile %s\n", profile.c_str());
        return 2;
    }
    pc::Machine machine(config);
    machine.set_recording(false);
    runtime::Program program(machine, layer::symbol_table());

    // What the calls need of the machine: a key waiting (command 5 of the
    // serial reader returns at once), two open files for the handle copy.
    machine.keyboard().press_at(pc::Tick{0}, 0x1C0D);
    // Both files are opened before the first snapshot and stay open to the end, so whatever they
    // take counts in the starting state as well as in the final one.
    uint16_t source = machine.dos().open_file(std::make_shared<pc::MemoryFile>(std::string(250, 'x')), pc::Access::read);
    uint16_t target = machine.dos().open_file(std::make_shared<pc::MemoryFile>(), pc::Access::write);

    // "Příliš žluťoučký kůň úpěl ďábelské ódy" in Kamenický.
    const std::string czech = "P\x9e\xa1li\xa8 \x91lu\x9f" "ou\x87k\x98 k\x96\xa4 \xa3p\x88l \x83\xa0" "belsk\x82 \xa2" "dy";
    const std::string long_text(300, '\x87');
    const std::string font(4080, '\x55');
    // Rounds 0, 8, 16 and so on pass the 300-byte text, the seven between them the short sentence,
    // so the text natives meet both lengths early in a run.
    auto text = [&](uint64_t round) { return std::vector<Arg>{str(round % 8 ? czech : long_text)}; };
    auto none = [](uint64_t) { return std::vector<Arg>{}; };
    // These live outside the argument builder because the call runs after the builder has
    // returned; a reference to a local of the builder would then point at nothing.
    Value error_code = num(0), stage = num(0);

    std::vector<Call> calls = {
        {"CS_KAMLAT", text}, {"CS_LATKAM", text}, {"CS_REMKAM", text}, {"CS_REMLAT", text},
        {"CS_UPPKAM", text}, {"CS_ORDKAM", text},
        {"CS_LOADCGA", [&](uint64_t) { return std::vector<Arg>{str(font)}; }},
        {"CS_LOADEGA", [&](uint64_t) { return std::vector<Arg>{str(font)}; }},
        {"CS_LOADVGA", [&](uint64_t) { return std::vector<Arg>{str(font)}; }},
        {"CS_GETCARD", none},
        {"FT_INT86", [](uint64_t round) {
             // INT 21h with 30h in AH asks for the DOS version, so repeating it takes nothing from
             // the machine. The array is built anew for each call, and its ninth element
             // alternates between "ES" in odd rounds and an empty value in even ones. The NUL is
             // appended as a string of its own because a plain literal would be cut off at it.
             runtime::Array regs = {num(0x3000), num(0), num(0), Value::logical(true), num(0), num(0), num(0),
                                    str("NAME.TXT" + std::string(1, '\0')), round % 2 ? str("ES") : Value{}, num(0)};
             return std::vector<Arg>{num(0x21), Value::array(std::move(regs))};
         }},
        {"FT_STOD", [](uint64_t) { return std::vector<Arg>{str("20240229")}; }},
        {"LL_MEM2STR", [](uint64_t round) { return std::vector<Arg>{num(64), num(0), num(round % 64)}; }},
        {"LL_ISBITON", [](uint64_t round) { return std::vector<Arg>{num(5), num(round % 17)}; }},
        {"_LFDTAYEAR", [](uint64_t) { return std::vector<Arg>{str("!(")}; }},
        {"_LFDTAMON", [](uint64_t) { return std::vector<Arg>{str("!(")}; }},
        {"_LFDTADAY", [](uint64_t) { return std::vector<Arg>{str("!(")}; }},
        {"_LFDTAHOUR", [](uint64_t) { return std::vector<Arg>{str("\\d")}; }},
        {"_LFDTAMIN", [](uint64_t) { return std::vector<Arg>{str("\\d")}; }},
        {"_LFDTASEC", [](uint64_t) { return std::vector<Arg>{str("\\d")}; }},
        {"_LFFCPY", [&](uint64_t) {
             return std::vector<Arg>{num(source), num(target), num(100), Arg::by_ref(error_code), Arg::by_ref(stage)};
         }},
        {"OL_YIELD", none},
        {"BC1", [](uint64_t round) {
             return std::vector<Arg>{Value{}, num(static_cast<int64_t>(round % 6)),
                                     Value::array({num(4), num(0), num(1), num(3)})};
         }},
        {"BC2", [](uint64_t round) { return std::vector<Arg>{Value{}, num(static_cast<int64_t>(round % 6))}; }},
    };
    std::vector<Call> present;
    for (auto& c : calls) {
        // A name the program does not have is reported and dropped here, so the rounds cannot fail
        // on it and the closing line counts just the natives called. The move empties the entry in
        // calls, which is not used again.
        if (program.has_function(c.name)) present.push_back(std::move(c));
        else std::printf("soak: %s is not registered, left out\n", c.name.c_str());
    }

    const Snapshot start = take(program, machine);
    start.print("before");
    uint64_t made = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        for (const auto& c : present) {
            try {
                program.call(c.name, c.args(round));
            } catch (const std::exception& e) {
                // The first exception ends the run. The round is printed because the arguments
                // depend on it: the same number builds them again.
                std::fprintf(stderr, "soak: %s in round %llu: %s\n", c.name.c_str(),
                             static_cast<unsigned long long>(round), e.what());
                return 1;
            }
            ++made;
        }
        // Checked after rounds 0, 8192, 16384 and so on, 123 times in the default million rounds,
        // so a steady loss stops the run early. The check after round 0 also means that a native
        // may not keep something from its first call: that already counts as a change.
        if (round % 8192 == 0 && !(take(program, machine) == start)) {
            take(program, machine).print("soak: changed");
            return 1;
        }
    }
    const Snapshot end = take(program, machine);
    end.print("after");
    std::printf("soak: %llu calls of %zu natives\n", static_cast<unsigned long long>(made), present.size());
    // The last check inside the loop of a default run follows round 999424; this comparison covers
    // the rounds after it.
    if (!(end == start)) {
        std::fprintf(stderr, "soak: not back where it started\n");
        return 1;
    }
    return 0;
}
