// The copy between two open DOS handles: the blocks it reads and writes, its
// failures and what it stores, on a real-mode and a protected-mode machine.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/errors.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;

constexpr uint8_t dos_read = 0x3F;
constexpr uint8_t dos_write = 0x40;

// Files behind DOS handles, with switches for the failures a copy must
// survive. Serves int 21h 3Fh and 40h with DS:DX seen in the caller's mode.
struct StandInDos {
    struct File {
        std::string bytes;
        uint32_t position = 0;
        // Errors and a short write (at most write_limit bytes), each after
        // so many calls that went well.
        std::optional<uint16_t> read_error, write_error, write_limit;
        unsigned good_reads = 0, good_writes = 0;
        unsigned reads = 0, writes = 0;
    };
    std::map<uint16_t, File> files;

    void serve(pc::Machine& m) {
        pc::Registers& r = m.regs();
        auto it = files.find(r.bx);
        if (it == files.end()) return answer(r, true, 6); // invalid handle
        File& f = it->second;
        if (r.ah() == dos_read) {
            if (f.read_error && f.reads++ >= f.good_reads) return answer(r, true, *f.read_error);
            const auto n = static_cast<uint16_t>(std::min<std::size_t>(r.cx, f.bytes.size() - f.position));
            auto to = m.bytes({r.dx, r.ds}, n);
            std::copy_n(f.bytes.begin() + f.position, n, to.begin());
            f.position += n;
            return answer(r, false, n);
        }
        if (r.ah() == dos_write) {
            const bool misbehave = f.writes++ >= f.good_writes;
            if (f.write_error && misbehave) return answer(r, true, *f.write_error);
            if (r.cx == 0) {
                f.bytes.resize(f.position);
                return answer(r, false, 0);
            }
            const uint16_t n = f.write_limit && misbehave ? std::min(r.cx, *f.write_limit) : r.cx;
            auto from = m.bytes({r.dx, r.ds}, n);
            if (f.bytes.size() < f.position + n) f.bytes.resize(f.position + n);
            std::copy(from.begin(), from.end(), f.bytes.begin() + f.position);
            f.position += n;
            return answer(r, false, n);
        }
        answer(r, true, 1); // invalid function
    }
    static void answer(pc::Registers& r, bool failed, uint16_t ax) {
        r.ax = ax;
        r.set_carry(failed);
    }

    void install(pc::Machine& m) {
        if (m.profile().protected_mode()) {
            m.set_protected_interrupt([this](pc::Machine& pm, uint8_t n) {
                if (n == 0x21) serve(pm);
            });
        } else {
            m.hook_vector(0x21, pc::map::dos_kernel_segment, [this](pc::Machine& rm) {
                serve(rm);
                return pc::Return::iret_keep_status;
            });
        }
    }
};

constexpr uint16_t source = 5, destination = 6;

// A numeric result as an integer, so that a failure prints it; anything else
// prints as a value no call gives.
int64_t whole(const Value& v) { return v.is_number() && v.number().integer ? v.number().whole : -999999; }

std::string pattern(std::size_t length) {
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// One DOS call as the log recorded it.
struct Transfer {
    uint8_t function;
    uint16_t handle, count;
    friend bool operator==(const Transfer&, const Transfer&) = default;
};

std::ostream& operator<<(std::ostream& os, const Transfer& t) {
    return os << (t.function == dos_read ? "read " : "write ") << t.handle << ":" << t.count;
}

class HandleCopy : public ::testing::TestWithParam<std::string> {
protected:
    HandleCopy() { dos.install(*h.machine); }

    void give_source(std::string bytes) {
        dos.files[source].bytes = std::move(bytes);
        dos.files[destination];
    }
    StandInDos::File& in() { return dos.files[source]; }
    StandInDos::File& out() { return dos.files[destination]; }

    Value copy(Value buffer_size) {
        return h.call("_LFFCPY", {num(source), num(destination), std::move(buffer_size), Arg::by_ref(error_code),
                                  Arg::by_ref(stage)});
    }

    // The DOS calls the copy made, with what each asked for; and a check that
    // each went in with the carry flag set and DS:DX on the same buffer.
    std::vector<Transfer> transfers() {
        std::vector<Transfer> seen;
        std::optional<pc::FarPtr> buffer;
        for (const auto& rec : h.machine->interrupt_log()) {
            EXPECT_EQ(rec.number, 0x21);
            EXPECT_TRUE(rec.before.carry()) << "DOS call made with the carry flag clear";
            const pc::FarPtr at{rec.before.dx, rec.before.ds};
            if (!buffer) buffer = at;
            EXPECT_EQ(at, *buffer);
            seen.push_back({rec.before.ah(), rec.before.bx, rec.before.cx});
        }
        return seen;
    }

    Harness h{GetParam()};
    StandInDos dos;
    Value error_code = num(77);
    Value stage = num(88);
};

std::vector<Transfer> blocks(std::initializer_list<std::pair<uint16_t, uint16_t>> read_then_written) {
    std::vector<Transfer> t;
    for (auto [asked, written] : read_then_written) {
        t.push_back({dos_read, source, asked});
        t.push_back({dos_write, destination, written});
    }
    return t;
}

std::vector<Transfer> with_read(std::vector<Transfer> t) {
    t.push_back({dos_read, source, 100});
    return t;
}

TEST_P(HandleCopy, CopiesBlockByBlockUntilAShortRead) {
    struct Case {
        std::size_t source_bytes;
        int buffer_size;
        std::vector<Transfer> want;
    } cases[] = {
        {250, 100, blocks({{100, 100}, {100, 100}, {100, 50}})},
        {200, 100, blocks({{100, 100}, {100, 100}, {100, 0}})},
        {0, 100, blocks({{100, 0}})},
        {3, 1, blocks({{1, 1}, {1, 1}, {1, 1}, {1, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_bytes << " bytes through " << c.buffer_size);
        dos.files.clear();
        h.machine->interrupt_log().clear();
        give_source(pattern(c.source_bytes));
        EXPECT_EQ(whole(copy(num(c.buffer_size))), static_cast<int64_t>(c.source_bytes));
        EXPECT_EQ(transfers(), c.want);
        EXPECT_EQ(out().bytes, in().bytes);
        EXPECT_EQ(in().position, c.source_bytes);
        EXPECT_EQ(out().position, c.source_bytes);
        EXPECT_EQ(whole(error_code), 77);
        EXPECT_EQ(whole(stage), 88);
    }
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HandleCopy, StartsAtEachHandlesPositionAndCountsPast16Bits) {
    // 200,000 bytes after a 1,000-byte head already read; the destination
    // holds 10 bytes before its position and a tail that the empty last
    // write cuts off.
    give_source(pattern(201000));
    in().position = 1000;
    out().bytes = std::string(10, 'd') + "tail";
    out().position = 10;
    EXPECT_EQ(whole(copy(num(64504))), 200000);
    EXPECT_EQ(out().bytes, std::string(10, 'd') + in().bytes.substr(1000));
    EXPECT_EQ(transfers().size(), 8u); // 3 full blocks, then 6488 bytes
    EXPECT_EQ(whole(stage), 88);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HandleCopy, FailuresStoreStageAndCodeAndLeaveTheHandlesWhereDosLeftThem) {
    struct Case {
        const char* what;
        void (*arrange)(StandInDos&);
        int64_t want_stage, want_code;
        std::vector<Transfer> want;
        uint32_t source_at, destination_at;
    } cases[] = {
        {"source not open", [](StandInDos& d) { d.files.erase(source); }, 2, 6, {{dos_read, source, 100}}, 0, 0},
        {"source read fails", [](StandInDos& d) { d.files[source].read_error = 5; }, 2, 5,
         {{dos_read, source, 100}}, 0, 0},
        {"third read fails",
         [](StandInDos& d) {
             d.files[source].read_error = 30;
             d.files[source].good_reads = 2;
         },
         2, 30, with_read(blocks({{100, 100}, {100, 100}})), 200, 200},
        {"second write fails",
         [](StandInDos& d) {
             d.files[destination].write_error = 5;
             d.files[destination].good_writes = 1;
         },
         3, 5, blocks({{100, 100}, {100, 100}}), 200, 100},
        {"destination cannot be written", [](StandInDos& d) { d.files[destination].write_error = 5; }, 3, 5,
         blocks({{100, 100}}), 100, 0},
        {"short write", [](StandInDos& d) { d.files[destination].write_limit = 60; }, 3, 29, blocks({{100, 100}}),
         100, 60},
        {"short write of a short block",
         [](StandInDos& d) {
             d.files[destination].write_limit = 0;
             d.files[destination].good_writes = 2;
         },
         3, 29, blocks({{100, 100}, {100, 100}, {100, 50}}), 250, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dos.files.clear();
        h.machine->interrupt_log().clear();
        error_code = num(77);
        stage = num(88);
        give_source(pattern(250));
        c.arrange(dos);
        EXPECT_EQ(whole(copy(num(100))), 0);
        EXPECT_EQ(whole(stage), c.want_stage);
        EXPECT_EQ(whole(error_code), c.want_code);
        EXPECT_EQ(transfers(), c.want);
        if (dos.files.count(source)) {
            EXPECT_EQ(in().position, c.source_at);
        }
        EXPECT_EQ(out().position, c.destination_at);
        EXPECT_EQ(out().bytes, in().bytes.substr(0, c.destination_at));
    }
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HandleCopy, ACallThatLeavesTheCarryFlagAloneFailed) {
    // A DOS that returns at once: the carry flag is still set from the call
    // and AX still holds the function. Should the copy take that for
    // success, it would loop for ever: the fourth call stops it.
    static int calls;
    calls = 0;
    auto stop_a_runaway = [](pc::Machine&) {
        if (++calls > 3) throw pc::Stall("the copy took untouched registers for an answer");
    };
    if (h.machine->profile().protected_mode()) {
        h.machine->set_protected_interrupt([stop_a_runaway](pc::Machine& m, uint8_t) { stop_a_runaway(m); });
    } else {
        h.machine->hook_vector(0x21, pc::map::dos_kernel_segment, [stop_a_runaway](pc::Machine& m) {
            stop_a_runaway(m);
            return pc::Return::iret;
        });
    }
    give_source(pattern(10));
    EXPECT_EQ(whole(copy(num(100))), 0);
    EXPECT_EQ(whole(stage), 2);
    EXPECT_EQ(whole(error_code), 0x3F00);
    EXPECT_EQ(transfers(), (std::vector<Transfer>{{dos_read, source, 100}}));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HandleCopy, BadParametersGiveStageOneAndTakeNoBuffer) {
    struct Case {
        const char* what;
        std::vector<Value> args; // parameter 5 is added by reference where there are four
        bool stage_stored;
    } cases[] = {
        {"four parameters", {num(source), num(destination), num(100), num(0)}, false},
        {"parameter 4 NIL", {num(source), num(destination), num(100), Value{}}, true},
        {"a handle as text", {str("5"), num(destination), num(100), num(0)}, true},
        {"a logical size", {num(source), num(destination), yes(), num(0)}, true},
        {"size 0", {num(source), num(destination), num(0), num(0)}, true},
        {"size 65536", {num(source), num(destination), num(65536), num(0)}, true},
    };
    give_source(pattern(10));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Value fourth = c.args[3];
        Value fifth = num(88);
        std::vector<Arg> args{c.args[0], c.args[1], c.args[2], Arg::by_ref(fourth)};
        if (c.stage_stored) args.push_back(Arg::by_ref(fifth));
        EXPECT_EQ(whole(h.call("_LFFCPY", args)), 0);
        EXPECT_EQ(fourth, c.args[3]);
        EXPECT_EQ(whole(fifth), c.stage_stored ? 1 : 88);
    }
    EXPECT_TRUE(h.machine->interrupt_log().empty());
    EXPECT_EQ(in().position, 0u);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HandleCopy, AStageIntoAParameterByValueIsLost) {
    dos.files.erase(source);
    Value fifth = num(88);
    EXPECT_EQ(whole(h.call("_LFFCPY", {num(source), num(destination), num(100), Arg::by_ref(error_code), fifth})), 0);
    EXPECT_EQ(whole(error_code), 6);
    EXPECT_EQ(whole(fifth), 88);
    // Parameters after the fifth are ignored.
    give_source(pattern(10));
    EXPECT_EQ(whole(h.call("_LFFCPY", {num(source), num(destination), num(100), num(0), num(0), str("x")})), 10);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(HandleCopy, BufferSizesTheFixedHeapCannotServeEndTheProgramBeforeAnyRead) {
    give_source(pattern(10));
    EXPECT_EQ(whole(copy(num(64504))), 10);
    for (int size : {64505, 65535, -1}) {
        Harness doomed{GetParam()};
        StandInDos d;
        d.install(*doomed.machine);
        d.files[source].bytes = "abc";
        try {
            doomed.call("_LFFCPY", {num(source), num(destination), num(size), num(0), num(0)});
            ADD_FAILURE() << size << " was served";
        } catch (const runtime::FatalError& e) {
            EXPECT_EQ(e.code, 5304) << size;
        }
        EXPECT_TRUE(doomed.machine->interrupt_log().empty());
        EXPECT_EQ(d.files[source].position, 0u);
    }
}

TEST_P(HandleCopy, HeapTooFullForTheBufferEndsTheProgram) {
    runtime::Settings s;
    s.memory.fixed_heap_bytes = 1000;
    Harness small{GetParam(), s};
    try {
        small.call("_LFFCPY", {num(source), num(destination), num(1001), num(0), num(0)});
        ADD_FAILURE();
    } catch (const runtime::FatalError& e) {
        EXPECT_EQ(e.code, 5304);
    }
    EXPECT_TRUE(small.machine->interrupt_log().empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, HandleCopy, ::testing::Values("dos", "extender"),
                         [](const auto& param) { return std::string(param.param); });

} // namespace
