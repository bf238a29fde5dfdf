// The interrupt gateway on every profile: the parameter checks, what the
// handler finds in its registers and strings, what comes back into the
// array, and the DOS blocks of the protected-mode path.
#include "lowlevel/int86.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/runtime/printer.hpp"
#include "tests/lowlevel/log_support.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace test;
using runtime::print_value;

constexpr uint8_t test_interrupt = 0x60;
constexpr uint16_t handler_segment = 0xC000;

// Elements 1 to 10 stand for the registers in the order of these parameters. A copied array Value
// shares its elements with the first, so a test finds what the gateway stores in its own variable.
Value ten(Value ax, Value bx, Value cx, Value dx, Value si, Value di, Value bp, Value ds, Value es, Value flags) {
    return arr({ax, bx, cx, dx, si, di, bp, ds, es, flags});
}

Value zeros() { return ten(num(0), num(0), num(0), num(0), num(0), num(0), num(0), num(0), num(0), num(0)); }

// Element i (from 1).
const Value& at(const Value& a, std::size_t i) { return a.elements().at(i - 1); }

struct Gateway : ::testing::TestWithParam<std::string> {
    Harness h{GetParam()};

    // What the handler at int 60h saw, and what it does before returning.
    int handler_calls = 0;
    // Taken before respond runs, so it holds what the gateway loaded and not what the test's
    // answer changed.
    pc::Registers seen;
    std::function<void(pc::Machine&)> respond = [](pc::Machine&) {};
    // This return lets a carry flag set by respond reach the caller; a plain iret would bring back
    // the flags pushed by the interrupt.
    pc::Return returns = pc::Return::iret_keep_status;

    Gateway() {
        // The hook looks up respond and returns at each interrupt, so a test can set them after
        // the fixture is built and change them between calls.
        h.machine->hook_vector(test_interrupt, handler_segment, [this](pc::Machine& m) {
            ++handler_calls;
            seen = m.regs();
            respond(m);
            return returns;
        });
    }

    bool protected_mode() const { return h.machine->profile().protected_mode(); }
    Value int86(Value number, Value registers) { return h.call("FT_INT86", {number, registers}); }
    Value int86(Value registers) { return int86(num(test_interrupt), registers); }

    // The bytes at a real-mode address, as the handler finds them.
    std::string real_bytes(uint16_t segment, uint16_t offset, uint32_t length) {
        auto b = h.machine->real_bytes(pc::FarPtr{offset, segment}, length);
        return std::string(b.begin(), b.end());
    }
    void put_real_bytes(uint16_t segment, uint16_t offset, std::string_view bytes) {
        auto b = h.machine->real_bytes(pc::FarPtr{offset, segment}, static_cast<uint32_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), b.begin());
    }
};

// GoogleTest takes only letters, digits and underscores in the name of a parameter, so a hyphen in
// a profile name has to go.
std::string profile_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, Gateway, ::testing::ValuesIn(profile_names()), profile_name);

TEST_P(Gateway, WrongParametersGiveFalseAndLeaveTheArrayAlone) {
    Value a = ten(num(1), num(2), num(3), num(4), num(5), num(6), num(7), str("DS"), num(9), num(10));
    // Kept as text because a copied Value would share the elements and change along with the
    // array, hiding a wrong store.
    const std::string before = print_value(a);
    struct Case {
        const char* what;
        std::vector<runtime::Arg> args;
    } cases[] = {
        {"no arguments", {}},
        {"one argument", {num(test_interrupt)}},
        {"the array alone", {a}},
        {"three arguments", {num(test_interrupt), a, num(0)}},
        {"a string as parameter 1", {str("96"), a}},
        {"a number as parameter 2", {num(test_interrupt), num(5)}},
        {"the array as parameter 1", {a, a}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(h.call("FT_INT86", c.args), no()) << c.what;
        EXPECT_EQ(print_value(a), before) << c.what;
    }
    EXPECT_EQ(handler_calls, 0);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, ParametersPassedByReferenceAreAccepted) {
    Value number = num(test_interrupt);
    Value a = zeros();
    respond = [](pc::Machine& m) { m.regs().ax = 0x1234; };
    EXPECT_EQ(h.call("FT_INT86", {runtime::Arg::by_ref(number), runtime::Arg::by_ref(a)}), yes());
    EXPECT_EQ(at(a, 1), num(0x1234));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, NumbersLoadTheirLow16BitsAndRegistersComeBackSigned) {
    // Fractions are cut off towards zero, so 6.9 loads 6 and -1.5 loads -1, which is FFFFh. 70000
    // loses its upper bits: 70000 - 65536 = 4464. On the way back a register counts as signed, so
    // 8000h gives -32768 and ABCDh gives 43981 - 65536 = -21555.
    Value a = ten(num(-1), num(65535), real(6.9), num(70000), real(-1.5), num(0x8000), num(7), num(0x1234),
                  num(0x5678), num(0));
    respond = [](pc::Machine& m) {
        auto& r = m.regs();
        r.ax = 0xFFFF, r.bx = 0x8000, r.cx = 0x7FFF, r.dx = 0, r.si = 1, r.di = 2, r.bp = 3;
        r.ds = 0xABCD, r.es = 0xFFFF;
        r.set_carry(true);
    };
    ASSERT_EQ(int86(a), yes());
    ASSERT_EQ(handler_calls, 1);
    EXPECT_EQ(seen.ax, 0xFFFF);
    EXPECT_EQ(seen.bx, 0xFFFF);
    EXPECT_EQ(seen.cx, 6);
    EXPECT_EQ(seen.dx, 70000 % 65536);
    EXPECT_EQ(seen.si, 0xFFFF);
    EXPECT_EQ(seen.di, 0x8000);
    EXPECT_EQ(seen.bp, 7);
    // Numeric DS and ES are real-mode segments in either mode.
    EXPECT_EQ(seen.ds, 0x1234);
    EXPECT_EQ(seen.es, 0x5678);

    // Element 10 is left out because it takes the whole flags word, of which this test settles
    // just the carry bit.
    EXPECT_EQ(print_value(arr({a.elements().begin(), a.elements().begin() + 9})),
              "{-1, -32768, 32767, 0, 1, 2, 3, -21555, -1}");
    ASSERT_TRUE(at(a, 10).is_number());
    EXPECT_EQ(static_cast<int64_t>(at(a, 10).number().whole) & 1, 1) << "the carry flag";
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, TheHighByteOfTheInterruptNumberIsIgnored) {
    // 289 is 121h: DOS, here asked to open a file that is not there.
    Value a = ten(num(0x3D00), num(0), num(0), yes(), num(0), num(0), num(0), str("NO-SUCH.FIL" + std::string(1, '\0')),
                  num(0), num(0));
    ASSERT_EQ(int86(num(289), a), yes());
    EXPECT_EQ(at(a, 1), num(2)) << "file not found";
    EXPECT_EQ(at(a, 10).number().whole & 1, 1);

    // 160h comes down to 60h in the same way. The count of 1 also shows that the first call, 121h,
    // did not reach this handler.
    ASSERT_EQ(int86(num(0x100 + test_interrupt), zeros()), yes());
    EXPECT_EQ(handler_calls, 1);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, Element10IsNeverReadAndHoldsTheFlagsAfterwards) {
    std::vector<uint16_t> flags_seen;
    for (Value flags : {num(0), num(65535), str("x"), yes()}) {
        Value a = ten(num(0), num(0), num(0), num(0), num(0), num(0), num(0), num(0), num(0), flags);
        respond = [](pc::Machine& m) { m.regs().set_carry(true); };
        ASSERT_EQ(int86(a), yes());
        flags_seen.push_back(seen.flags);
        ASSERT_TRUE(at(a, 10).is_number());
        EXPECT_EQ(at(a, 10).number().whole & 1, 1);
    }
    // The flags are compared with those of the first round and not with a fixed value: what
    // matters is that no content of element 10, 65535 included, changes what the handler gets.
    EXPECT_EQ(flags_seen, std::vector<uint16_t>(4, flags_seen[0]));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, ShortAndLongArrays) {
    respond = [](pc::Machine& m) {
        auto& r = m.regs();
        r.ax = 10, r.bx = 20, r.cx = 30, r.dx = 40, r.si = 50, r.di = 60, r.bp = 70, r.ds = 80, r.es = 90;
    };
    // Seven elements leave none for DS and ES: both load as 0, and the 80 and 90 the handler puts
    // there are dropped, not appended. In the longer array below, the elements past the tenth are
    // neither loaded nor stored.
    Value seven = arr({num(1), num(2), num(3), num(4), num(5), num(6), num(7)});
    ASSERT_EQ(int86(seven), yes());
    EXPECT_EQ(seen.ds, 0);
    EXPECT_EQ(seen.es, 0);
    EXPECT_EQ(print_value(seven), "{10, 20, 30, 40, 50, 60, 70}");

    Value twelve = arr({num(1), num(2), num(3), num(4), num(5), num(6), num(7), num(8), num(9), num(0), str("keep"),
                        yes()});
    ASSERT_EQ(int86(twelve), yes());
    EXPECT_EQ(seen.ds, 8);
    EXPECT_EQ(seen.es, 9);
    auto& e = twelve.elements();
    ASSERT_EQ(e.size(), 12u);
    EXPECT_EQ(print_value(arr({e.begin(), e.begin() + 9})), "{10, 20, 30, 40, 50, 60, 70, 80, 90}");
    EXPECT_TRUE(e[9].is_number());
    EXPECT_EQ(e[10], str("keep"));
    EXPECT_EQ(e[11], yes());
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, OtherTypesAmongTheFirstSevenLoadZeroAndComeBackAsNumbers) {
    // No string in DS or ES: a logical element has no offset to stand for.
    Value a = ten(yes(), Value::date(2460000), Value{}, str("abc"), arr({num(1)}), no(), real(2.5), num(0x1234),
                  Value{}, num(0));
    respond = [](pc::Machine& m) {
        auto& r = m.regs();
        r.ax = 1, r.bx = 2, r.cx = 3, r.dx = 4, r.si = 5, r.di = 6, r.bp = 7;
    };
    ASSERT_EQ(int86(a), yes());
    // BP alone gets a value, 2 from 2.5; the logical, date, NIL, text and array elements load 0
    // and are then replaced by the numbers the handler left.
    EXPECT_EQ((std::vector<uint16_t>{seen.ax, seen.bx, seen.cx, seen.dx, seen.si, seen.di, seen.bp}),
              (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(seen.ds, 0x1234);
    EXPECT_EQ(seen.es, 0);
    auto& e = a.elements();
    EXPECT_EQ(print_value(arr({e.begin(), e.begin() + 7})), "{1, 2, 3, 4, 5, 6, 7}");
    EXPECT_TRUE(e[7].is_number()) << "DS after the interrupt";
    EXPECT_TRUE(e[8].is_number()) << "ES after the interrupt";
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, StringsAreHandedOverByAddressAndLogicalElementsStandForTheirOffsets) {
    // A .T. asks for the offset of the DS string and .F. for that of the ES string, whichever of
    // these registers the element belongs to. So BX and DX both point at "NAME", and DI and BP at
    // "BUFFER".
    Value a = ten(num(0), yes(), num(0), yes(), num(0), no(), no(), str("NAME"), str("BUFFER"), num(0));
    std::string ds_text, es_text;
    respond = [&](pc::Machine&) {
        // Real mode shows the text in place with the run time's NUL behind it;
        // protected mode exactly the bytes, copied to the start of a block.
        uint32_t extra = protected_mode() ? 0 : 1;
        ds_text = real_bytes(seen.ds, seen.dx, 4 + extra);
        es_text = real_bytes(seen.es, seen.di, 6 + extra);
    };
    ASSERT_EQ(int86(a), yes());
    std::string nul = protected_mode() ? "" : std::string(1, '\0');
    EXPECT_EQ(ds_text, "NAME" + nul);
    EXPECT_EQ(es_text, "BUFFER" + nul);
    EXPECT_EQ(seen.bx, seen.dx) << "both .T.";
    EXPECT_EQ(seen.bp, seen.di) << "both .F.";
    if (protected_mode()) {
        EXPECT_EQ(seen.dx, 0);
        EXPECT_EQ(seen.di, 0);
    }
    EXPECT_NE(seen.ds, seen.es);
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, AStringGetsWhatTheServiceWroteAloneAndKeepsItsLength) {
    // One Value goes into both elements, yet the write through DS may change element 8 alone, so
    // the two strings need separate bytes. "xy" over the first two of eight gives "xyCDEFGH", and
    // neither element 9 nor this variable sees it.
    Value shared = str("ABCDEFGH");
    Value a = ten(num(0), num(0), num(0), yes(), num(0), no(), num(0), shared, shared, num(0));
    respond = [this](pc::Machine& m) {
        put_real_bytes(seen.ds, seen.dx, "xy");
        // A register that held the string's segment says nothing of the string.
        m.regs().ds = 0x4321;
        m.regs().es = 0x8765;
    };
    ASSERT_EQ(int86(a), yes());
    EXPECT_EQ(at(a, 8), str("xyCDEFGH"));
    EXPECT_EQ(at(a, 9), str("ABCDEFGH")) << "the service wrote nothing there";
    EXPECT_EQ(shared, str("ABCDEFGH"));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, AnEmptyStringStaysEmpty) {
    Value a = ten(num(0), num(0), num(0), yes(), num(0), num(0), num(0), str(""), num(0), num(0));
    ASSERT_EQ(int86(a), yes());
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(at(a, 8), str(""));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(Gateway, AHandlerThatReturnsWithTheDirectionFlagSetLeavesTheCallContractKept) {
    returns = pc::Return::retf; // the flags as the handler set them, the flags word left on the stack
    respond = [](pc::Machine& m) {
        auto& r = m.regs();
        // Calling code expects the direction flag clear and SI, DI, BP and DS unchanged after a
        // call, so the gateway has to put the handler's values in the array and still give its
        // caller back its own.
        r.set_flag(pc::flag::direction, true);
        r.si = 0x1111, r.di = 0x2222, r.bp = 0x3333, r.ds = 0x4444;
    };
    Value a = zeros();
    ASSERT_EQ(int86(a), yes()); // the run time throws on a broken contract
    // These are 1111h, 2222h, 3333h and 4444h in decimal, from the elements for SI, DI, BP and DS.
    EXPECT_EQ(print_value(arr({a.elements().begin() + 4, a.elements().begin() + 8})), "{4369, 8738, 13107, 17476}");
    EXPECT_EQ(at(a, 10).number().whole & pc::flag::direction, pc::flag::direction);
    EXPECT_LEDGER_CLEAN(h);
}

// The protected-mode path: each string in a DOS block of its own.
struct ProtectedGateway : Gateway {};

std::vector<std::string> protected_profiles() {
    std::vector<std::string> names;
    for (const auto& p : pc::profiles())
        if (p.protected_mode()) names.emplace_back(p.name);
    return names;
}

// Giving the derived fixture the filtered list runs its tests in protected mode only, with the
// hook and helpers taken over from Gateway.
INSTANTIATE_TEST_SUITE_P(ProtectedProfiles, ProtectedGateway, ::testing::ValuesIn(protected_profiles()),
                         profile_name);

TEST_P(ProtectedGateway, EachStringGetsABlockOfItsLengthInParagraphsFreedAfterwards) {
    Value a = ten(num(0), num(0), num(0), num(0), num(0), num(0), num(0), str(""), str(std::string(17, 'e')),
                  num(0));
    ASSERT_EQ(int86(a), yes());
    // DPMI function 0100h allocates DOS memory, its size in BX in paragraphs of 16 bytes, rounded
    // up here: 17 bytes need 2. Function 0101h frees a block, and its count of 2 shows that the
    // empty string's block was freed too.
    auto allocations = dpmi_calls(*h.machine, 0x0100);
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0].bx, 0) << "an empty string asks for zero paragraphs";
    EXPECT_EQ(allocations[1].bx, 2);
    EXPECT_EQ(dpmi_calls(*h.machine, 0x0101).size(), 2u);
    EXPECT_LEDGER_CLEAN(h);

    // The largest block ll_dos_alloc can ask for.
    Value largest = ten(num(0), num(0), num(0), num(0), num(0), num(0), num(0), str(std::string(65520, 'L')), num(0),
                        num(0));
    // Cleared so that only the next call's allocation is counted. 65520 bytes are exactly 4095
    // paragraphs.
    h.machine->interrupt_log().clear();
    ASSERT_EQ(int86(largest), yes());
    ASSERT_EQ(dpmi_calls(*h.machine, 0x0100).size(), 1u);
    EXPECT_EQ(dpmi_calls(*h.machine, 0x0100)[0].bx, 4095);
    EXPECT_EQ(at(largest, 8).bytes(), std::string(65520, 'L'));
    EXPECT_LEDGER_CLEAN(h);
}

TEST_P(ProtectedGateway, NoBlockForAStringGivesFalseHoldingNothing) {
    // One byte more than 4095 paragraphs hold, 4095 * 16 = 65520.
    const std::string too_long(65521, 'x');
    struct Case {
        const char* what;
        uint16_t refused; // DPMI function refused, 0 none
        // With 1 the DS string gets through and the ES string is refused, which shows whether what
        // was taken for DS is given back.
        unsigned successes_first;
        Value ds, es;
    } cases[] = {
        {"no block for DS", 0x0100, 0, str("DS"), str("ES")},
        {"no block for ES", 0x0100, 1, str("DS"), str("ES")},
        {"the empty DS string's block of zero paragraphs", 0x0100, 0, str(""), num(0)},
        {"no real-mode address for the DS block", 0x0006, 0, str("DS"), str("ES")},
        {"no real-mode address for the ES block", 0x0006, 1, str("DS"), str("ES")},
        {"a DS string longer than a block can be", 0, 0, str(too_long), str("ES")},
        {"an ES string longer than a block can be", 0, 0, str("DS"), str(too_long)},
    };
    for (auto& c : cases) {
        // Each case gets a new machine, so a refusal set for one does not last into the next and
        // the count of simulated interrupts starts at 0.
        Harness fresh{GetParam()};
        if (c.refused) fresh.machine->dpmi().refuse(c.refused, c.successes_first);
        Value a = ten(num(1), num(2), num(3), yes(), num(5), no(), num(7), c.ds, c.es, num(10));
        const std::string before = print_value(a);
        EXPECT_EQ(fresh.call("FT_INT86", {num(0x21), a}), no()) << c.what;
        EXPECT_EQ(print_value(a), before) << c.what;
        // Function 0300h simulates a real-mode interrupt; none may be raised while one of the
        // strings has no block.
        EXPECT_EQ(fresh.machine->dpmi().calls(0x0300), 0u) << c.what;
        EXPECT_LEDGER_CLEAN(fresh) << c.what;
    }
}

TEST_P(ProtectedGateway, ARefusedSimulationStillGivesTrueWithTheSetAsItWent) {
    h.machine->dpmi().refuse(0x0300);
    Value a = ten(num(1), num(2), num(3), yes(), num(5), num(6), num(7), str("TEXT"), num(9), num(10));
    ASSERT_EQ(int86(a), yes());
    EXPECT_EQ(handler_calls, 0);
    // The handler never ran, but the registers are stored as they were loaded: DX is 0, the offset
    // of "TEXT" in its block, in place of .T., and element 10 holds the flags sent, 0, in place of
    // 10.
    EXPECT_EQ(print_value(a), "{1, 2, 3, 0, 5, 6, 7, \"TEXT\", 9, 0}");
    EXPECT_LEDGER_CLEAN(h);
}

} // namespace
