// The six Czech text functions called through the symbol table, as the run
// time calls them (the name looked up once, as at load), beside a bare loop
// that copies the same bytes through a 256-entry table. The summary at the
// end gives each call's time over the bare loop's for the same length, with
// the target beside it. Run a Release build, best with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cs/czech_letters.hpp"
#include "layer/symbol_table.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/program.hpp"
#include "xbase/extend.hpp"

namespace {

constexpr const char* function_names[] = {"CS_KAMLAT", "CS_LATKAM", "CS_REMKAM",
                                          "CS_REMLAT", "CS_UPPKAM", "CS_ORDKAM"};
constexpr std::size_t lengths[] = {32, 64000};
constexpr const char* modes[] = {"dos", "extender"};

// Czech text in Kamenický, `length` bytes, from a line of the suite's kind:
// "Příliš žluťoučký kůň úpěl ďábelské ódy. Faktura č. 2024/0153: chladnička,
// 2 ks, cena 12 450,00 Kč. " (every Czech accent; two c's and one ch pair in
// 99 bytes, about as often as Czech text has them).
std::string czech_text(std::size_t length) {
    const std::string sentence = "P\xA9\xA1li\xA8 \x91lu\x9Fou\x87k\x98 k\x96\xA4 \xA3p\x88l "
                                 "\x83\xA0\x62\x65lsk\x82 \xA2\x64y. Faktura \x87. 2024/0153: "
                                 "chladni\x87ka, 2 ks, cena 12 450,00 K\x87. ";
    std::string text;
    while (text.size() < length) text += sentence;
    text.resize(length);
    return text;
}

// The same text in code page 852 for the functions that read that page.
std::string text_for(const std::string& function, std::size_t length) {
    std::string text = czech_text(length);
    if (function == "CS_LATKAM" || function == "CS_REMLAT")
        for (char& c : text) c = static_cast<char>(cs::kamenicky_to_cp852[static_cast<uint8_t>(c)]);
    return text;
}

// One program run per mode, loaded once, as the run time loads its program.
struct ProgramRun {
    explicit ProgramRun(const char* profile_name) {
        pc::MachineConfig config;
        config.profile = pc::find_profile(profile_name);
        machine = std::make_unique<pc::Machine>(config);
        program = std::make_unique<runtime::Program>(*machine, layer::symbol_table());
    }
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<runtime::Program> program;
};

ProgramRun& run_for(const std::string& mode) {
    static std::map<std::string, std::unique_ptr<ProgramRun>> runs;
    auto& r = runs[mode];
    if (!r) r = std::make_unique<ProgramRun>(mode.c_str());
    return *r;
}

void call_through_symbol_table(benchmark::State& state, std::string function, std::string mode,
                               std::size_t length) {
    ProgramRun& run = run_for(mode);
    runtime::NativeFunction native = run.program->symbols().find(function);
    if (!native) {
        state.SkipWithError("not in the symbol table");
        return;
    }
    // The argument stays where the caller keeps it, as on a run time's
    // evaluation stack; the call copies it into its frame.
    const runtime::Arg args[] = {runtime::Arg(runtime::Value::string(text_for(function, length)))};
    const runtime::Value first = run.program->call_with(native, args);
    if (!first.is_string() || first.bytes().size() != length) {
        state.SkipWithError("the call did not give the whole text");
        return;
    }
    for (auto _ : state) {
        runtime::Value result = run.program->call_with(native, args);
        benchmark::DoNotOptimize(&result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// What the run time's call costs by itself: a native that does nothing, and
// one that only hands its text parameter back as its result.
void empty_native() {}
void echo_native() { xbase::_retc(xbase::_parc(1)); }

void call_alone(benchmark::State& state, runtime::NativeFunction native, std::size_t length) {
    ProgramRun& run = run_for("extender");
    const runtime::Arg args[] = {runtime::Arg(runtime::Value::string(czech_text(length)))};
    for (auto _ : state) {
        runtime::Value result = run.program->call_with(native, args);
        benchmark::DoNotOptimize(&result);
    }
}

constexpr std::array<uint8_t, 256> bare_table = [] {
    std::array<uint8_t, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b) t[b] = static_cast<uint8_t>(b ^ 0x20);
    return t;
}();

void bare_loop(benchmark::State& state, std::size_t length) {
    const std::string source = czech_text(length);
    std::vector<uint8_t> copy(length + 1);
    const auto* from = reinterpret_cast<const uint8_t*>(source.data());
    uint8_t* to = copy.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        for (std::size_t i = 0; i < length; ++i) to[i] = bare_table[from[i]];
        to[length] = 0;
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

std::string bare_name(std::size_t length) { return "bare_loop/" + std::to_string(length); }
std::string call_name(const std::string& function, const std::string& mode, std::size_t length) {
    return "call/" + function + "/" + mode + "/" + std::to_string(length);
}

// Reports as the console does and keeps each run's time for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the fastest repetition counts: what
        // the code costs, less what the host's other work took from it.
        for (const auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            auto [it, inserted] = nanoseconds_.try_emplace(r.benchmark_name(), r.GetAdjustedRealTime());
            if (!inserted) it->second = std::min(it->second, r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_summary() const {
        for (std::size_t length : lengths) {
            auto bare = nanoseconds_.find(bare_name(length));
            if (bare == nanoseconds_.end()) continue;
            for (const char* native : {"empty_native", "echo_native"}) {
                auto alone = nanoseconds_.find("run_time_alone/" + std::string(native) + "/" + std::to_string(length));
                if (alone == nanoseconds_.end()) continue;
                std::printf("the run time alone, %s on %zu bytes: %.1f ns, %.2f bare loops\n", native, length,
                            alone->second, alone->second / bare->second);
            }
        }
        std::printf("\n%-34s %12s %12s %8s %8s\n", "call / bare loop", "call ns", "bare ns", "ratio", "target");
        for (const char* mode : modes) {
            for (std::size_t length : lengths) {
                auto bare = nanoseconds_.find(bare_name(length));
                if (bare == nanoseconds_.end()) continue;
                const double target = length <= 32 ? 3.0 : 1.5;
                for (const char* function : function_names) {
                    auto call = nanoseconds_.find(call_name(function, mode, length));
                    if (call == nanoseconds_.end()) continue;
                    const double ratio = call->second / bare->second;
                    std::printf("%-34s %12.1f %12.1f %8.2f %8.1f%s\n",
                                call_name(function, mode, length).c_str(), call->second, bare->second,
                                ratio, target, ratio <= target ? "" : "  over");
                }
            }
        }
    }

private:
    std::map<std::string, double> nanoseconds_;
};

void register_benchmarks() {
    for (std::size_t length : lengths) benchmark::RegisterBenchmark(bare_name(length).c_str(), bare_loop, length);
    for (std::size_t length : lengths) {
        benchmark::RegisterBenchmark(("run_time_alone/empty_native/" + std::to_string(length)).c_str(),
                                     call_alone, &empty_native, length);
        benchmark::RegisterBenchmark(("run_time_alone/echo_native/" + std::to_string(length)).c_str(),
                                     call_alone, &echo_native, length);
    }
    for (const char* mode : modes)
        for (std::size_t length : lengths)
            for (const char* function : function_names)
                benchmark::RegisterBenchmark(call_name(function, mode, length).c_str(),
                                             call_through_symbol_table, std::string(function),
                                             std::string(mode), length);
}

} // namespace

int main(int argc, char** argv) {
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    return 0;
}
