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
#include <string>
#include <vector>

#include "layer/symbol_table.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/program.hpp"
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

// DOS handle functions issued from a native, as the suite's xBase code does
// through the interrupt gateway: parameter 1 the ASCIZ name (its string's
// NUL ends it), parameter 2 AL; the handle, or minus DOS's error code.
void dos_open_native(uint8_t function) {
    xbase::Registers& r = xbase::cpu();
    const xbase::Registers saved = r;
    const xbase::FarPtr name = xbase::_parc(1);
    r.ax = static_cast<uint16_t>((function << 8) | (xbase::_parni(2) & 0xFF));
    r.cx = 0; // attributes of a created file
    r.dx = name.offset;
    r.ds = name.segment;
    r.set_carry(true);
    xbase::interrupt(0x21);
    const bool failed = r.carry();
    const uint16_t ax = r.ax;
    r.ds = saved.ds;
    xbase::_retni(static_cast<int16_t>(failed ? -ax : ax));
}
void dos_open() { dos_open_native(0x3D); }
void dos_create() { dos_open_native(0x3C); }
void dos_close() {
    xbase::Registers& r = xbase::cpu();
    r.ax = 0x3E00;
    r.bx = static_cast<uint16_t>(xbase::_parni(1));
    xbase::interrupt(0x21);
}

int64_t handle_or_fail(benchmark::State& state, const Value& v, const char* what) {
    const int64_t h = v.number().whole;
    if (h < 0) state.SkipWithError((std::string("DOS could not ") + what).c_str());
    return h;
}

void copy_through_lffcpy(benchmark::State& state, const char* profile) {
    pc::MachineConfig config;
    config.profile = pc::find_profile(profile);
    config.drive_directory = drive().path.string();
    pc::Machine machine(config);
    machine.set_recording(false); // a log of every block would measure the log
    runtime::Program program(machine, layer::symbol_table());

    for (auto _ : state) {
        const int64_t in = handle_or_fail(state, program.call(dos_open, {Value::string(source_name), Value::integer(0)}), "open the source");
        const int64_t out = handle_or_fail(state, program.call(dos_create, {Value::string(copy_name), Value::integer(0)}), "create the copy");
        if (in < 0 || out < 0) break;
        Value error_code = Value::integer(0), stage = Value::integer(0);
        const Value copied = program.call("_LFFCPY", {Value::integer(in), Value::integer(out), Value::integer(block_bytes),
                                                      Arg::by_ref(error_code), Arg::by_ref(stage)});
        program.call(dos_close, {Value::integer(in)});
        program.call(dos_close, {Value::integer(out)});
        if (copied != Value::integer(static_cast<int64_t>(file_bytes))) {
            state.SkipWithError(("_LFFCPY failed at stage " + std::to_string(stage.number().whole) + " with code " +
                                 std::to_string(error_code.number().whole)).c_str());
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

// Keeps each run's throughput for the ratios at the end.
class ThroughputReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                bytes_per_second[run.benchmark_name()] = run.counters.at("bytes_per_second");
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> bytes_per_second;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* profiles[] = {"extender", "dos"};
    benchmark::RegisterBenchmark("dd", copy_through_dd)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (const char* p : profiles)
        benchmark::RegisterBenchmark((std::string("lffcpy/") + p).c_str(), copy_through_lffcpy, p)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dd/again", copy_through_dd)->UseRealTime()->Unit(benchmark::kMillisecond);

    ThroughputReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& bps = reporter.bytes_per_second;
    const auto dd = bps.find("dd/real_time");
    if (dd != bps.end()) {
        for (const char* p : profiles) {
            const auto it = bps.find(std::string("lffcpy/") + p + "/real_time");
            if (it != bps.end())
                std::printf("_LFFCPY on %s: %.0f MB/s, dd: %.0f MB/s, ratio %.2f\n", p, it->second / 1e6,
                            dd->second / 1e6, it->second / dd->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
