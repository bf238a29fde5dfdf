#include "lowlevel/int86.hpp"

#include <array>

#include "lowlevel/dpmi.hpp"
#include "lowlevel/register_set.hpp"
#include "lowlevel/run_mode.hpp"
#include "lowlevel/vector_int.hpp"
#include "xbase/extend.hpp"
#include "xbase/host.hpp"
#include "xbase/storage.hpp"

namespace lowlevel {

namespace {

using xbase::cpu;
using xbase::FarPtr;

// Parameters and elements of the register array.
constexpr int interrupt_parameter = 1;
constexpr int array_parameter = 2;
constexpr int parameter_count = 2;
constexpr int ds_element = 8;
constexpr int es_element = 9;
constexpr int flags_element = 10;
constexpr int general_elements = 7; // AX to BP

// The most that ll_dos_alloc can ask the host for.
constexpr uint16_t largest_dos_block_bytes = 65520;

// The general registers in the order of elements 1 to 7.
constexpr std::array<uint16_t RegisterSet::*, general_elements> general_words{
    &RegisterSet::ax, &RegisterSet::bx, &RegisterSet::cx, &RegisterSet::dx,
    &RegisterSet::si, &RegisterSet::di, &RegisterSet::bp};

// The DS or the ES element, and the string it may carry.
struct SegmentElement {
    int element;
    uint16_t RegisterSet::*word;
    bool is_string = false;
    uint16_t length = 0;
    FarPtr text{};         // the element's private text
    uint16_t block = 0;    // protected mode: the DOS block holding the copy
    FarPtr real_address{}; // where the interrupt finds the string

    SegmentElement(int element_number, uint16_t RegisterSet::*set_word)
        : element(element_number), word(set_word) {}
};

bool has_type(int type_code, int bit) { return (type_code & bit) != 0; }

bool parameters_fit() {
    return xbase::_parinfo(0) == parameter_count &&
           has_type(xbase::_parinfo(interrupt_parameter), xbase::type_numeric) &&
           has_type(xbase::_parinfo(array_parameter), xbase::type_array);
}

void release_block(SegmentElement& s) {
    if (s.block == 0) return;
    ll_dos_free(s.block);
    s.block = 0;
}

// A copy of the text in a DOS block of its own, and the block's real-mode
// address. False, holding nothing, when there is no block for it.
bool place_in_dos_block(SegmentElement& s) {
    if (s.length > largest_dos_block_bytes) return false;
    s.block = ll_dos_alloc(s.length);
    if (s.block == 0) return false;
    xbase::far_copy(FarPtr{0, s.block}, s.text, s.length);
    s.real_address = ll_real_address(s.block, 0);
    // 0:0 would hand the service the interrupt vector table as the string:
    // a read into it would overwrite the vectors.
    if (s.real_address.is_null()) {
        release_block(s);
        return false;
    }
    return true;
}

// The element's word of the set, or its string made ready for the
// interrupt. False when protected mode gets no DOS block for the string.
bool prepare(SegmentElement& s, uint16_t run_mode, RegisterSet& set) {
    if (!has_type(xbase::_parinfa(array_parameter, s.element), xbase::type_character)) {
        set.*s.word = static_cast<uint16_t>(xbase::_parni(array_parameter, s.element));
        return true;
    }
    s.is_string = true;
    s.length = xbase::_parclen(array_parameter, s.element);
    // What the service writes must reach this element alone, not every value
    // that shares its string.
    xbase::_storclen({}, s.length, array_parameter, s.element);
    s.text = xbase::_parc(array_parameter, s.element);
    if (run_mode == run_mode_protected) {
        if (!place_in_dos_block(s)) return false;
    } else {
        s.real_address = s.text;
    }
    set.*s.word = s.real_address.segment;
    return true;
}

// A logical element stands for the offset of the DS string (.T.) or of the
// ES string (.F.); 0 when that element holds no string.
uint16_t general_word(int element, const SegmentElement& ds, const SegmentElement& es) {
    if (!has_type(xbase::_parinfa(array_parameter, element), xbase::type_logical)) {
        return static_cast<uint16_t>(xbase::_parni(array_parameter, element));
    }
    const SegmentElement& s = xbase::_parl(array_parameter, element) ? ds : es;
    return s.is_string ? s.real_address.offset : 0;
}

void issue(uint16_t run_mode, FarPtr set) {
    uint16_t number = static_cast<uint16_t>(xbase::_parni(interrupt_parameter));
    if (run_mode == run_mode_protected) {
        // Whether the host carried it out shows in the registers alone.
        ll_dpmi_int(number, set, set);
    } else {
        ll_vector_int(number, set);
    }
}

// A string comes back with what the service left in it (in real mode it
// wrote there in place); any other element gets the register as a number.
void store_back(SegmentElement& s, const RegisterSet& set) {
    if (!s.is_string) {
        xbase::_storni(static_cast<int16_t>(set.*s.word), array_parameter, s.element);
        return;
    }
    if (s.block != 0) {
        xbase::far_copy(s.text, FarPtr{0, s.block}, s.length);
        release_block(s);
    }
}

void store_back(const RegisterSet& set, SegmentElement& ds, SegmentElement& es) {
    xbase::_storni(static_cast<int16_t>(set.flags), array_parameter, flags_element);
    for (int i = 0; i < general_elements; ++i)
        xbase::_storni(static_cast<int16_t>(set.*general_words[i]), array_parameter, i + 1);
    store_back(ds, set);
    store_back(es, set);
}

// The run time's call contract: SI, DI, BP and DS as found and the
// direction flag clear. A handler called through its vector may return with
// any flags.
class CallersRegisters {
public:
    CallersRegisters() : si_(cpu().si), di_(cpu().di), bp_(cpu().bp), ds_(cpu().ds) {}
    ~CallersRegisters() {
        cpu().si = si_;
        cpu().di = di_;
        cpu().bp = bp_;
        cpu().ds = ds_;
        xbase::cld();
    }
    CallersRegisters(const CallersRegisters&) = delete;
    CallersRegisters& operator=(const CallersRegisters&) = delete;

private:
    uint16_t si_, di_, bp_, ds_;
};

} // namespace

void FT_INT86() {
    CallersRegisters keep;
    uint16_t run_mode = ll_run_mode();
    if (!parameters_fit()) {
        xbase::_retl(0);
        return;
    }

    RegisterSet set;
    SegmentElement ds{ds_element, &RegisterSet::ds};
    SegmentElement es{es_element, &RegisterSet::es};
    if (!prepare(ds, run_mode, set)) {
        xbase::_retl(0);
        return;
    }
    if (!prepare(es, run_mode, set)) {
        release_block(ds);
        xbase::_retl(0);
        return;
    }
    for (int i = 0; i < general_elements; ++i) set.*general_words[i] = general_word(i + 1, ds, es);
    set.flags = 0;

    xbase::Local<RegisterSet::bytes> frame_set;
    set.store(frame_set.ptr());
    issue(run_mode, frame_set.ptr());
    store_back(RegisterSet::load(frame_set.ptr()), ds, es);
    xbase::_retl(1);
}

} // namespace lowlevel
