#include "platform/runtime/program.hpp"

#include <cmath>
#include <cstring>

#include "platform/runtime/dates.hpp"
#include "platform/runtime/statics.hpp"

namespace runtime {

namespace {
// Set only while a native runs, and separate for each thread, so programs on different threads do
// not see each other's calls.
thread_local Program* current_program = nullptr;
} // namespace

std::string Ledger::describe() const {
    return "fixed blocks " + std::to_string(fixed_blocks) + " (" + std::to_string(fixed_bytes) +
           " bytes), VM segments " + std::to_string(vm_segments) + ", VM locks " +
           std::to_string(vm_locks) + ", Extend locks " + std::to_string(extend_locks) +
           ", strings " + std::to_string(string_blocks) + ", LDT descriptors " +
           std::to_string(ldt_descriptors) + ", DOS blocks " + std::to_string(dos_blocks);
}

// ---- Frame -----------------------------------------------------------------

Frame::Frame(Program& program, std::span<Arg> args, std::vector<PlacedString>& placed)
    : program_(program), args_(args), placed_(placed) {}

// What a call that ended without finish or abandon placed stays where it is,
// but the next call starts with none of it.
Frame::~Frame() { placed_.clear(); }

// Parameters count from 1. For an argument by reference the pointer leads to the caller's
// variable, so storing through it reaches the caller; otherwise it leads to the call's own copy.
Value* Frame::argument(int n) {
    if (n < 1 || n > static_cast<int>(args_.size())) return nullptr;
    Arg& a = args_[n - 1];
    return a.ref ? a.ref : &a.value;
}

const Value* Frame::argument(int n) const { return const_cast<Frame*>(this)->argument(n); }

const Value* Frame::element(int n, int i) const {
    const Value* arg = argument(n);
    if (!arg || !arg->is_array()) return arg; // a non-array stands for each of its elements
    const Array& a = arg->elements();
    if (i < 1 || i > static_cast<int>(a.size())) return nullptr;
    return &a[i - 1];
}

// Unlike element, this does not let a scalar stand for its elements: an indexed store into a
// non-array finds no slot and does nothing.
Value* Frame::element_slot(int n, int i) {
    Value* arg = argument(n);
    if (!arg || !arg->is_array()) return nullptr;
    Array& a = arg->elements();
    if (i < 1 || i > static_cast<int>(a.size())) return nullptr;
    return &a[i - 1];
}

// Parameter 0 asks for the number of arguments. For a real parameter the by-reference code is
// added to the type code of the value the reference leads to.
int Frame::parinfo(int n) const {
    if (n == 0) return static_cast<int>(args_.size());
    const Value* v = argument(n);
    if (!v) return type_code::undefined;
    return v->type_code() + (args_[n - 1].ref ? type_code::by_reference : 0);
}

// Index 0 asks for the array's length, and an index outside the array gives the code of the array
// itself. Anything but an array gives 0.
int Frame::parinfa(int n, int i) const {
    const Value* arg = argument(n);
    if (!arg || !arg->is_array()) return 0;
    const Array& a = arg->elements();
    if (i == 0) return static_cast<int>(a.size());
    if (i < 0 || i > static_cast<int>(a.size())) return type_code::array;
    return a[i - 1].type_code();
}

void Frame::lock(int n, int i) {
    const Parameter parameter{n, i};
    for (std::size_t k = 0; k < lock_count_; ++k)
        if (locked_[k] == parameter) return;
    if (lock_count_ >= max_extend_locks)
        throw FatalError(fatal::too_many_locks, "Too many Extend locks");
    locked_[lock_count_++] = parameter;
}

pc::FarPtr Frame::place(const Value& v, bool writable) {
    const Text& text = v.text();
    for (const auto& p : placed_)
        if (p.host.same_as(text)) return p.where.ptr;
    auto& memory = program_.memory();
    MemoryManager::Placed where = writable ? MemoryManager::Placed{} : memory.take_resident(text);
    if (where.ptr.is_null()) where = memory.place_string(text.view());
    placed_.push_back({text, writable, where});
    return where.ptr;
}

Value Frame::make_private(const Value* old, uint16_t len) {
    Text copy = Text::of_size(len);
    if (old && old->is_string()) {
        std::string_view bytes = old->bytes();
        std::memcpy(copy.bytes_to_fill(), bytes.data(), std::min<std::size_t>(bytes.size(), len));
    }
    return Value::text(std::move(copy));
}

pc::FarPtr Frame::parc(int n) {
    Value* v = argument(n);
    if (!v || !v->is_string()) return {};
    lock(n, 0);
    if (!args_[n - 1].ref) return place(*v, false);
    // A by-reference argument gets a private copy first, which the caller's
    // variable then holds.
    for (const auto& p : placed_)
        if (p.writable && p.host.same_as(v->text())) return p.where.ptr;
    *v = make_private(v, static_cast<uint16_t>(v->bytes().size()));
    return place(*v, true);
}

pc::FarPtr Frame::parc(int n, int i) {
    const Value* v = element(n, i);
    if (!v || !v->is_string()) return {};
    if (!argument(n)->is_array()) return parc(n);
    lock(n, i);
    return place(*v, false);
}

uint16_t Frame::parclen(int n) const {
    const Value* v = argument(n);
    return v && v->is_string() ? static_cast<uint16_t>(v->bytes().size()) : 0;
}

uint16_t Frame::parclen(int n, int i) const {
    const Value* v = element(n, i);
    return v && v->is_string() ? static_cast<uint16_t>(v->bytes().size()) : 0;
}

// Keeps the low 16 bits and reads them as signed: 65535 gives -1 and 70000 gives 4464. Missing and
// non-numeric values give 0.
int16_t Frame::to_int16(const Value* v) {
    if (!v || !v->is_number()) return 0;
    const Number& num = v->number();
    uint16_t low;
    if (num.integer) {
        low = static_cast<uint16_t>(static_cast<uint64_t>(num.whole) & 0xFFFF);
    } else {
        if (!std::isfinite(num.real)) return 0;
        // The fraction goes first, then the value is brought into 0 to 65535, since converting a
        // double outside the target's range is undefined. For example, -1.5 becomes -1, then
        // 65535, and is returned as -1.
        double m = std::fmod(std::trunc(num.real), 65536.0);
        if (m < 0) m += 65536.0;
        low = static_cast<uint16_t>(m);
    }
    return static_cast<int16_t>(low);
}

int16_t Frame::parni(int n) const { return to_int16(argument(n)); }
int16_t Frame::parni(int n, int i) const { return to_int16(element(n, i)); }

int Frame::parl(int n) const {
    const Value* v = argument(n);
    return v && v->is_logical() && v->logical() ? 1 : 0;
}

int Frame::parl(int n, int i) const {
    const Value* v = element(n, i);
    return v && v->is_logical() && v->logical() ? 1 : 0;
}

void Frame::storni(int16_t v, int n) {
    if (Value* slot = argument(n)) *slot = Value::integer(v);
}

void Frame::storni(int16_t v, int n, int i) {
    if (Value* slot = element_slot(n, i)) *slot = Value::integer(v);
}

void Frame::storclen(pc::FarPtr s, uint16_t len, int n) {
    Value* slot = argument(n);
    if (!slot) return;
    if (!s.is_null()) {
        *slot = Value::text(read_text(s, len));
    } else if (!slot->is_string()) {
        *slot = Value::string("");
    } else {
        *slot = make_private(slot, len);
        place(*slot, true);
    }
}

void Frame::storclen(pc::FarPtr s, uint16_t len, int n, int i) {
    Value* slot = element_slot(n, i);
    if (!slot) return;
    if (!s.is_null()) {
        *slot = Value::text(read_text(s, len));
    } else if (!slot->is_string()) {
        *slot = Value::string("");
    } else {
        *slot = make_private(slot, len);
        place(*slot, true);
    }
}

Text Frame::read_text(pc::FarPtr s, uint32_t len) {
    if (len == 0) return Text();
    auto b = program_.machine().bytes(s, len);
    return Text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

Text Frame::read_c_string(pc::FarPtr s) {
    auto b = program_.machine().bytes_to_segment_end(s);
    const void* nul = std::memchr(b.data(), 0, b.size());
    if (!nul) throw pc::Fault("text without a NUL before the end of its segment");
    std::size_t len = static_cast<const uint8_t*>(nul) - b.data();
    if (len > max_string_bytes) throw RunTimeError("string too long");
    return Text(std::string_view(reinterpret_cast<const char*>(b.data()), len));
}

void Frame::retc(pc::FarPtr s) { result_ = Value::text(s.is_null() ? Text() : read_c_string(s)); }
void Frame::retclen(pc::FarPtr s, uint16_t len) { result_ = Value::text(read_text(s, len)); }
void Frame::retni(int16_t v) { result_ = Value::integer(v); }
void Frame::retnl(int32_t v) { result_ = Value::integer(v); }
void Frame::retl(int v) { result_ = Value::logical(v != 0); }

void Frame::retds(pc::FarPtr t) {
    if (t.is_null()) {
        result_ = Value::date(0);
        return;
    }
    result_ = Value::date(date_from_digits(read_text(t, 8).view(), program_.settings().epoch));
}

void Frame::finish() {
    bool violated = false;
    for (auto& p : placed_) {
        const std::size_t size = p.host.size();
        auto sim = program_.machine().memory().span(p.where.linear, static_cast<uint32_t>(size + 1));
        if (p.writable) {
            std::memcpy(p.host.bytes_to_fill(), sim.data(), size);
        } else if (std::memcmp(sim.data(), p.host.data(), size) != 0 || sim[size] != 0) {
            violated = true;
        }
    }
    if (violated) {
        abandon();
        throw ContractViolation("a native wrote into a string that it may only read");
    }
    // What the call only read stays placed for the values that hold it.
    auto& memory = program_.memory();
    for (auto& p : placed_) {
        if (p.writable) memory.release_string(p.where);
        else memory.keep_resident(std::move(p.host), p.where);
    }
    placed_.clear();
    lock_count_ = 0;
}

// Releases the strings without copying anything back, so a by-reference string keeps the bytes it
// had when it was placed.
void Frame::abandon() {
    for (const auto& p : placed_) program_.memory().release_string(p.where);
    placed_.clear();
    lock_count_ = 0;
}

// ---- Program ---------------------------------------------------------------

Program::Program(pc::Machine& machine, SymbolTable symbols, Settings settings)
    : machine_(machine), symbols_(std::move(symbols)), settings_(settings),
      memory_(machine, settings.memory) {
    load_statics();
}

Program::~Program() = default;

void Program::load_statics() {
    // A segment number times 16 is its linear address, and the offsets of the statics count from
    // there.
    uint32_t base = uint32_t{pc::map::data_segment} << 4;
    for (const auto& s : registered_statics()) {
        auto span = machine_.memory().span(base + s.offset, static_cast<uint32_t>(s.load_value.size()));
        std::memcpy(span.data(), s.load_value.data(), s.load_value.size());
    }
}

Program& Program::current() {
    if (!current_program) throw std::logic_error("no native call is in progress");
    return *current_program;
}

bool Program::in_call() { return current_program != nullptr; }

Frame& Program::frame() {
    if (!frame_) throw std::logic_error("no native call is in progress");
    return *frame_;
}

Ledger Program::ledger() const {
    Ledger l;
    l.fixed_blocks = memory_.fixed_blocks();
    l.fixed_bytes = memory_.fixed_bytes();
    l.vm_segments = memory_.vm_segments();
    l.vm_locks = memory_.vm_locks();
    // Extend locks belong to the frame, so between calls the ledger shows 0.
    l.extend_locks = frame_ ? frame_->extend_locks() : 0;
    l.string_blocks = memory_.string_blocks();
    l.ldt_descriptors = machine_.descriptors().count(pc::DescriptorOwner::client);
    l.dos_blocks = machine_.dos_memory().blocks();
    return l;
}

Value Program::call(std::string_view name, std::vector<Arg> args) {
    NativeFunction f = symbols_.find(name);
    if (!f) throw RunTimeError("unknown function " + std::string(name));
    return call(f, std::move(args));
}

namespace {
// A call's arguments go when the call does, whatever way it ends, and with
// them the kept strings that only they held.
struct ArgumentsGo {
    std::vector<Arg>& args;
    MemoryManager& memory;
    ~ArgumentsGo() {
        args.clear();
        memory.drop_unused_residents();
    }
};
} // namespace

Value Program::call(NativeFunction function, std::vector<Arg> args) {
    ArgumentsGo go{args, memory_};
    return run(function, args);
}

Value Program::call_with(NativeFunction function, std::span<const Arg> args) {
    check_may_call();
    kept_args_.assign(args.begin(), args.end());
    ArgumentsGo go{kept_args_, memory_};
    return run(function, kept_args_);
}

void Program::check_may_call() const {
    if (ended_) throw RunTimeError("the program has ended");
    if (frame_) throw std::logic_error("a native called another native");
}

// What a native finds in the registers that it must give back.
namespace entry_value {
constexpr uint16_t si = 0x5151, di = 0xD1D1, bp = 0xB0B0;
} // namespace entry_value

void Program::check_contract() const {
    const pc::Registers& r = machine_.regs();
    std::string broken;
    if (r.si != entry_value::si) broken += " SI";
    if (r.di != entry_value::di) broken += " DI";
    if (r.bp != entry_value::bp) broken += " BP";
    if (r.ds != machine_.program_data_segment()) broken += " DS";
    if (r.ss != stack_at_entry_.segment || r.sp != stack_at_entry_.offset) broken += " SS:SP";
    if (r.flags & pc::flag::direction) broken += " direction flag";
    if (!broken.empty()) throw ContractViolation("native returned with" + broken + " changed");
}

Value Program::run(NativeFunction function, std::span<Arg> args) {
    check_may_call();
    pc::Registers saved = machine_.regs();
    // Waits are judged within one call: the interpreter runs between calls.
    machine_.note_activity();
    // The interpreter's registers as a native finds them: its data segment in
    // DS, the direction flag clear, and values in the rest that a native must
    // not rely on (SI, DI and BP it must give back).
    pc::Registers& r = machine_.regs();
    r.ax = 0x0A0A; r.bx = 0x0B0B; r.cx = 0x0C0C; r.dx = 0x0D0D;
    r.si = entry_value::si; r.di = entry_value::di; r.bp = entry_value::bp;
    r.ds = machine_.program_data_segment();
    r.es = machine_.program_data_segment();
    r.flags = static_cast<uint16_t>((r.flags & ~pc::flag::direction) | pc::flag::interrupt);
    stack_at_entry_ = pc::FarPtr{r.sp, r.ss};

    Frame frame(*this, args, placed_);
    frame_ = &frame;
    current_program = this;
    struct Leave {
        Program& p;
        pc::Registers saved;
        ~Leave() {
            p.frame_ = nullptr;
            current_program = nullptr;
            p.machine_.regs() = saved;
            p.machine_.set_protected_now(p.machine_.profile().protected_mode());
        }
    } leave{*this, saved};

    try {
        function();
        check_contract();
    } catch (const FatalError&) {
        ended_ = true;
        frame.abandon();
        throw;
    } catch (const pc::Fault&) {
        ended_ = true;
        frame.abandon();
        throw;
    } catch (const pc::Stall&) {
        ended_ = true;
        frame.abandon();
        throw;
    } catch (...) {
        frame.abandon();
        throw;
    }
    frame.finish();
    return frame.take_result();
}

} // namespace runtime
