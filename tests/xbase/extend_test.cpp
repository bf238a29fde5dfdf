// The extend interface as natives use it: type codes, readings, stores,
// results, memory and the call contract.
#include "xbase/extend.hpp"

#include <gtest/gtest.h>

#include "tests/support/harness.hpp"
#include "xbase/host.hpp"
#include "xbase/storage.hpp"

namespace {

using namespace test;
using namespace xbase;
using runtime::FatalError;

// Each test native reports what it saw through this.
std::vector<int> seen;

TEST(ParInfo, TypeCodesByValueAndByReference) {
    Harness h;
    Value text = str("abc");
    // The plus turns the lambda into a plain function pointer, which is what call takes. That
    // works only without captures, so natives in these tests report through seen or through their
    // return value.
    h.call(+[] {
        seen.clear();
        for (int n = 0; n <= 8; ++n) seen.push_back(_parinfo(n));
    }, {str("x"), num(1), yes(), Value::date(2460000), arr({}), Value{}, Arg::by_ref(text)});
    // Index 0 gives the argument count, 7. The last argument is text by reference, 1 + 32 = 33,
    // and index 8 lies beyond the count and gives 0, the same as the empty value at 6.
    EXPECT_EQ(seen, (std::vector<int>{7, 1, 2, 4, 8, 512, 0, 33, 0}));
}

TEST(ParInfa, LengthElementsAndBeyond) {
    Harness h;
    Value a = arr({str("s"), num(2), arr({})});
    h.call(+[] {
        seen.clear();
        for (int i = 0; i <= 4; ++i) seen.push_back(_parinfa(1, i));
        // Argument 2 is a number, so asking for its array length gives 0.
        seen.push_back(_parinfa(2, 0));
    }, {Arg::by_ref(a), num(5)});
    // Elements never carry the by-reference bit; beyond the array gives 512.
    EXPECT_EQ(seen, (std::vector<int>{3, 1, 2, 512, 512, 0}));
}

// 70000 is 11170h; its low 16 bits, 1170h, are 4464. -70000.5 first loses its fraction and then
// wraps to -4464 in the same way, while 1e300 and values that are not numbers give 0.
TEST(ParNi, TruncatesTowardZeroAndKeepsLow16Bits) {
    struct Case {
        Value v;
        int16_t want;
    } cases[] = {{num(70000), 4464},      {num(-1), -1},          {real(6.9), 6},
                 {real(-6.9), -6},        {num(65535), -1},       {num(32768), -32768},
                 {real(1e300, 0), 0},     {real(-70000.5), -4464}, {str("12"), 0},
                 {Value{}, 0},            {yes(), 0}};
    for (const auto& c : cases) {
        Harness h;
        h.call(+[] { seen = {_parni(1)}; }, {c.v});
        EXPECT_EQ(seen[0], c.want);
    }
}

// Argument 1 is text and becomes a number, since a store replaces the value with its type.
// Argument 2 is passed without a reference, yet its element changes for the caller too, because
// the array's elements are shared.
TEST(StorNi, SignExtendsAndIgnoresWhatIsNotThere) {
    Harness h;
    Value var = str("x");
    Value a = arr({num(0), num(0)});
    h.call(+[] {
        _storni(-1, 1);
        _storni(static_cast<int16_t>(0x8000), 2, 2);
        _storni(5, 2, 0);  // element 0: nothing
        _storni(5, 2, 3);  // beyond the array: nothing
        _storni(5, 9);     // beyond the count: nothing
    }, {Arg::by_ref(var), a});
    EXPECT_EQ(var, num(-1));
    EXPECT_EQ(a, arr({num(0), num(-32768)}));
}

TEST(StorClen, NullSourceGivesPrivateCopyThatSharersDoNotSee) {
    Harness h;
    Value shared = str("hello");
    Value a = arr({shared});
    h.call(+[] {
        // With a null source the old content stays: only the first byte is written below, yet the
        // element ends as "Jello". The pointer is fetched after this store so that it leads to the
        // private copy.
        _storclen({}, _parclen(1, 1), 1, 1);
        auto p = _parc(1, 1);
        far_bytes(p, 1)[0] = 'J';
    }, {a});
    EXPECT_EQ(a.elements()[0], str("Jello"));
    EXPECT_EQ(shared, str("hello"));
    EXPECT_LEDGER_CLEAN(h);
}

// The write goes through a plain span, which cannot refuse it, so the violation has to come from
// the call around the native.
TEST(Parc, WritingAReadOnlyStringBreaksTheContract) {
    Harness h;
    EXPECT_THROW(h.call(+[] { far_bytes(_parc(1), 1)[0] = 'X'; }, {str("abc")}),
                 runtime::ContractViolation);
}

TEST(Parc, ByReferenceGetsAPrivateCopy) {
    Harness h;
    Value var = str("abc");
    // A copy taken before the call, to show that the native's write reaches var alone.
    Value other = var;
    h.call(+[] { far_bytes(_parc(1), 1)[0] = 'X'; }, {Arg::by_ref(var)});
    EXPECT_EQ(var, str("Xbc"));
    EXPECT_EQ(other, str("abc"));
}

// A year below 100 gets the first century that does not put it before the epoch: with 1950, 05
// becomes 2005 because 1905 is too early, and 50 becomes 1950 itself. Impossible dates, stray
// characters and the year 3000 give the empty date, which is still of type date.
TEST(RetDs, DatesByTheRunTimesRules) {
    struct Case {
        const char* text;
        int epoch;
        const char* want; // digits of the date, "" for the empty date
    } cases[] = {{"20240229", 1900, "20240229"}, {"20230229", 1900, ""}, {"20241301", 1900, ""},
                 {"00991231", 1900, "19991231"}, {"00050101", 1950, "20050101"},
                 {"00500101", 1950, "19500101"}, {"29991231", 1900, "29991231"},
                 {"30000101", 1900, ""},         {"2024022x", 1900, ""}, {"20240000", 1900, ""}};
    for (const auto& c : cases) {
        runtime::Settings s;
        s.epoch = c.epoch;
        Harness h(pc::MachineConfig{}, s);
        Value r = h.call(+[] { _retds(_parc(1)); }, {str(c.text)});
        ASSERT_TRUE(r.is_date());
        EXPECT_EQ(runtime::digits_from_date(r.day_number()), c.want) << c.text;
    }
}

// A native that sets no result returns the empty value, a nonzero argument to _retl counts as
// true, and a null pointer to _retc gives an empty string.
TEST(Results, ReturnsOfEachKind) {
    Harness h;
    EXPECT_EQ(h.call(+[] {}), Value{});
    EXPECT_EQ(h.call(+[] { _retni(-2); }), num(-2));
    EXPECT_EQ(h.call(+[] { _retnl(100000); }), num(100000));
    EXPECT_EQ(h.call(+[] { _retl(7); }), yes());
    EXPECT_EQ(h.call(+[] { _retc({}); }), str(""));
    EXPECT_EQ(h.call(+[] { _retclen(_parc(1), 2); }, {str("abc")}), str("ab"));
}

TEST(XGrab, ServesUpTo64504AndEndsTheProgramBeyond) {
    Harness h;
    h.call(+[] { _xfree(_xgrab(64504)); });
    EXPECT_LEDGER_CLEAN(h);
    // Caught by hand because the code and the text are compared; FAIL is reached only if nothing
    // was thrown.
    try {
        h.call(+[] { _xgrab(64505); });
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(e.code, 5304);
        EXPECT_EQ(e.text, "Conventional memory exhausted");
    }
    EXPECT_TRUE(h.program->ended());
}

TEST(ExtendLocks, TheSeventeenthIsFatal) {
    Harness h;
    std::vector<Arg> args;
    for (int i = 0; i < 17; ++i) args.emplace_back(str("s"));
    // Sixteen in one call must pass. This runs outside the try, so a fatal error here fails the
    // test instead of looking like the expected one.
    h.call(+[] { for (int n = 1; n <= 16; ++n) _parc(n); }, args);
    try {
        h.call(+[] { for (int n = 1; n <= 17; ++n) _parc(n); }, args);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(e.code, 340);
    }
}

TEST(VirtualMemory, MovingSwitchMovesAnUnlockedSegment) {
    for (auto profile : {"dos", "extender"}) {
        runtime::Settings s;
        s.memory.vm_moves_on_unlock = true;
        Harness h(profile, s);
        Value r = h.call(+[] {
            uint16_t handle = _xvalloc(4, 0);
            FarPtr p = _xvlock(handle);
            far_bytes(p, 4)[0] = 'Q';
            _xvunlock(handle);
            FarPtr q = _xvlock(handle);
            // Two findings in one number: 2 for a new address, 1 for kept content. Only 3 passes;
            // 1 would mean that the segment stayed put, 2 that it moved and lost its byte.
            _retni(static_cast<int16_t>((p != q) * 2 + (far_bytes(q, 1)[0] == 'Q')));
            _xvunlock(handle);
            _xvfree(handle);
        });
        EXPECT_EQ(r, num(3)) << profile;
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(VirtualMemory, LockFailureSwitchGivesNull) {
    runtime::Settings s;
    s.memory.vm_lock_fails = true;
    Harness h(pc::MachineConfig{}, s);
    Value r = h.call(+[] {
        uint16_t handle = _xvalloc(4, 0);
        // The failed lock leaves the handle allocated, so it is freed, but there is no lock to
        // undo.
        _retl(_xvlock(handle).is_null());
        _xvfree(handle);
    });
    EXPECT_EQ(r, yes());
}

// Where a call found its first parameter, as a number.
void report_where() { _retnl(static_cast<int32_t>(_parc(1).packed())); }

FarPtr unpacked(const Value& v) {
    const auto packed = static_cast<uint32_t>(v.number().whole);
    return FarPtr{static_cast<uint16_t>(packed), static_cast<uint16_t>(packed >> 16)};
}

TEST(StringSpace, AValuePassedAgainKeepsItsPlaceUntilTheValueGoes) {
    for (auto profile : {"dos", "extender"}) {
        Harness h(profile);
        const unsigned selectors = h.machine->descriptors().count(pc::DescriptorOwner::runtime);
        Value text = str("abc");
        Value first = h.call(report_where, {text});
        EXPECT_EQ(h.call(report_where, {text}), first) << profile;
        EXPECT_EQ(h.program->memory().resident_strings(), 1u);
        EXPECT_LEDGER_CLEAN(h);
        // A temporary is gone by the end of the next call.
        h.call(report_where, {str("temporary")});
        h.call(+[] {});
        EXPECT_EQ(h.program->memory().resident_strings(), 1u);
        text = Value{};
        h.call(+[] {});
        EXPECT_EQ(h.program->memory().resident_strings(), 0u);
        EXPECT_EQ(h.machine->descriptors().count(pc::DescriptorOwner::runtime), selectors) << profile;
    }
}

TEST(StringSpace, AKeptStringOverwrittenBetweenCallsIsPlacedAfresh) {
    for (auto profile : {"dos", "extender"}) {
        Harness h(profile);
        Value text = str("abc");
        FarPtr at = unpacked(h.call(report_where, {text}));
        h.machine->bytes(at, 1)[0] = 'X';
        EXPECT_EQ(h.call(+[] { _retc(_parc(1)); }, {text}), str("abc")) << profile;
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(StringSpace, AKeptStringANativeWroteIntoIsReportedAndNotUsedAgain) {
    for (auto profile : {"dos", "extender"}) {
        Harness h(profile);
        Value text = str("abc");
        h.call(report_where, {text});
        EXPECT_THROW(h.call(+[] { far_bytes(_parc(1), 1)[0] = 'X'; }, {text}), runtime::ContractViolation);
        EXPECT_EQ(h.call(+[] { _retc(_parc(1)); }, {text}), str("abc")) << profile;
        EXPECT_LEDGER_CLEAN(h);
    }
}

TEST(StringSpace, KeptStringsGiveWayWhenMemoryRunsShort) {
    // Real-mode run-time memory holds exactly seven 64 KB segments.
    Harness h("dos");
    Value text = str("abc");
    h.call(report_where, {text});
    ASSERT_EQ(h.program->memory().resident_strings(), 1u);
    Value r = h.call(+[] {
        uint16_t handles[7];
        for (auto& handle : handles) handle = _xvalloc(0x10000, 0);
        for (auto handle : handles) _xvfree(handle);
        _retl(1);
    });
    EXPECT_EQ(r, yes());
    EXPECT_EQ(h.program->memory().resident_strings(), 0u);
    EXPECT_LEDGER_CLEAN(h);
}

TEST(FarBytes, ABadRangeIsAFaultNotACrash) {
    for (auto profile : {"dos", "extender"}) {
        Harness h(profile);
        // FFF0h + 20h is 10010h, 10h bytes past the end of a 64 KB segment.
        EXPECT_THROW(h.call(+[] { far_bytes(FarPtr{0xFFF0, 0x1000}, 0x20); }), pc::Fault) << profile;
    }
    // In protected mode every block has a limit of its own.
    Harness h("extender");
    EXPECT_THROW(h.call(+[] { far_bytes(_xgrab(4) + 2, 8); }), pc::Fault);
}

// Three things a native must leave as it found them: SI, the stack depth and the direction flag.
// Each breach gets its own harness, so an earlier one cannot cause the next throw.
TEST(Contract, ChangedRegistersAreReported) {
    Harness h;
    EXPECT_THROW(h.call(+[] { cpu().si = 1; }), runtime::ContractViolation);
    Harness h2;
    EXPECT_THROW(h2.call(+[] { push(1); }), runtime::ContractViolation);
    Harness h3;
    EXPECT_THROW(h3.call(+[] { cpu().flags |= flag::direction; }), runtime::ContractViolation);
}

// Registered during static initialisation, before a test builds its program. The load value FFFFh
// reads as -1 through int16_t.
xbase::Static<uint16_t> probe_cache{0xFFFF};

// The first run leaves 1 behind; the second must read -1 again, although probe_cache is the same
// C++ object.
TEST(Storage, StaticsStartFromTheirLoadValueEachRun) {
    for (int run = 0; run < 2; ++run) {
        Harness h;
        EXPECT_EQ(h.call(+[] {
            _retni(static_cast<int16_t>(probe_cache.get()));
            probe_cache.set(1);
        }), num(-1));
        EXPECT_EQ(h.call(+[] { _retni(static_cast<int16_t>(probe_cache.get())); }), num(1));
    }
}

TEST(Storage, LocalLivesOnTheSimulatedStack) {
    Harness h;
    Value r = h.call(+[] {
        uint16_t sp = cpu().sp;
        {
            Local<256> buffer;
            far_fill(buffer.ptr(), 0x41, 256);
            // A difference of 256 shows that the buffer starts exactly its own size below the old
            // stack pointer, with nothing in between.
            _retni(static_cast<int16_t>(sp - buffer.ptr().offset));
        }
    });
    EXPECT_EQ(r, num(256));
}

} // namespace
