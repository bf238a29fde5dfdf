// Throughput of _LFFCPY copying a 256 MB host file between two DOS handles
// with a 64,504-byte buffer, on a protected-mode and a real-mode machine,
// beside dd with the same block size on the same files. Prints the ratio of
// each machine's throughput to dd's at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer/symbol_table.hpp"
#include "platform/pc/dos.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/program.hpp"
#include "tests/support/dos_calls.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::Arg;
using runtime::Value;

constexpr uint64_t file_bytes = uint64_t{256} << 20;
constexpr int block_bytes = 64504;
constexpr const char* source_name = "SOURCE.BIN";
constexpr const char* copy_name = "COPY.BIN";

// The drive directory with the source file in it, removed at exit.
struct Drive {
    fs::path path;
    Drive() {
        std::string templ = (fs::temp_directory_path() / "xnative-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary directory");
        path = templ;
        std::ofstream out(path / source_name, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (uint64_t done = 0; done < file_bytes; done += chunk.size()) {
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((done + i) * 131 >> 3);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        if (!out) throw std::runtime_error("cannot write the source file");
    }
    ~Drive() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
};

Drive& drive() {
    static Drive d;
    return d;
}

using test::dos_create;
using test::dos_open;

// Opens a file as DOS would. The extender carries only the buffer of a read
// or write, so in protected mode the file goes into DOS's table directly.
int open_handle(pc::Machine& machine, runtime::Program& program, const char* name, bool create) {
    if (!machine.profile().protected_mode()) {
        const Value h = create ? program.call(dos_create, {Value::string(name)})
                               : program.call(dos_open, {Value::string(name), Value::integer(0)});
        return static_cast<int>(h.number().whole);
    }
    pc::Drive& d = machine.dos().drive();
    const pc::Drive::Opened opened = create ? d.create(name) : d.open(name, pc::Access::read);
    if (opened.error) return -opened.error;
    return machine.dos().open_file(std::make_shared<pc::HostFile>(opened.fd),
                                   create ? pc::Access::read_write : pc::Access::read);
}

void close_handle(pc::Machine& machine, int handle) {
    machine.regs().ax = 0x3E00;
    machine.regs().bx = static_cast<uint16_t>(handle);
    machine.software_interrupt(0x21);
}

void copy_through_lffcpy(benchmark::State& state, const char* profile) {
    pc::MachineConfig config;
    config.profile = pc::find_profile(profile);
    config.drive_directory = drive().path.string();
    pc::Machine machine(config);
    machine.set_recording(false); // a log of every block would measure the log
    runtime::Program program(machine, layer::symbol_table());

    for (auto _ : state) {
        const int in = open_handle(machine, program, source_name, false);
        const int out = open_handle(machine, program, copy_name, true);
        if (in < 0 || out < 0) {
            state.SkipWithError("DOS could not open the files");
            break;
        }
        Value error_code = Value::integer(0), stage = Value::integer(0);
        const Value copied = program.call("_LFFCPY", {Value::integer(in), Value::integer(out),
                                                      Value::integer(block_bytes), Arg::by_ref(error_code),
                                                      Arg::by_ref(stage)});
        close_handle(machine, in);
        close_handle(machine, out);
        if (copied != Value::integer(static_cast<int64_t>(file_bytes))) {
            state.SkipWithError(("_LFFCPY failed at stage " + std::to_string(stage.number().whole) + " with code " +
                                 std::to_string(error_code.number().whole))
                                    .c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}

void copy_through_dd(benchmark::State& state) {
    const std::string command = "dd if='" + (drive().path / source_name).string() + "' of='" +
                                (drive().path / copy_name).string() + "' bs=" + std::to_string(block_bytes) +
                                " status=none";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("dd failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_bytes));
}

// Keeps the median throughput of each benchmark for the ratios at the end.
class ThroughputReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                bytes_per_second[run.run_name.function_name] = run.counters.at("bytes_per_second");
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> bytes_per_second;
};

benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* b) {
    // The host's page cache and disk set the pace: medians of a few runs.
    return b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    // Repetitions interleaved, so that the host's writeback falls on dd and
    // on the copy alike; an option on the command line still wins.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    const char* profiles[] = {"extender", "dos"};
    // dd before and after, so that a change of the host's pace shows.
    timed(benchmark::RegisterBenchmark("dd", copy_through_dd));
    for (const char* p : profiles)
        timed(benchmark::RegisterBenchmark((std::string("lffcpy/") + p).c_str(), copy_through_lffcpy, p));
    timed(benchmark::RegisterBenchmark("dd/again", copy_through_dd));

    ThroughputReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& bps = reporter.bytes_per_second;
    double dd = 0;
    int dd_runs = 0;
    for (const char* name : {"dd", "dd/again"}) {
        if (auto it = bps.find(name); it != bps.end()) {
            dd += it->second;
            ++dd_runs;
        }
    }
    if (dd_runs) {
        dd /= dd_runs;
        for (const char* p : profiles) {
            const auto it = bps.find(std::string("lffcpy/") + p);
            if (it != bps.end())
                std::printf("_LFFCPY on %s: %.0f MiB/s, dd: %.0f MiB/s, ratio %.2f\n", p, it->second / (1 << 20),
                            dd / (1 << 20), it->second / dd);
        }
    }
    benchmark::Shutdown();
    return 0;
}
