/*
 * Serves int 21h: handler looks AH up in a table of member functions, which take their arguments
 * from the simulated registers and leave their results there. Open files sit in a fixed handle
 * table whose slots hold the file, its access mode and its position, so a file object is told on
 * each call where to read or write. The drive resolves names, and what it opens goes into the
 * lowest free slot. succeed and fail set AX and the carry flag together.
 */
#include "platform/pc/dos.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/pc/machine.hpp"

namespace pc {

namespace {
// One byte more than the longest name, for the NUL.
constexpr std::size_t name_buffer_bytes = Drive::max_name_bytes + 1;
} // namespace

// The header fixes the number of rows. With fewer rows here the rest would be zero, and AH = 0
// would match one of them and call through a null pointer.
const std::array<Dos::Function, 7> Dos::functions{{
    {0x35, &Dos::get_vector},
    {0x3C, &Dos::create},
    {0x3D, &Dos::open},
    {0x3E, &Dos::close},
    {0x3F, &Dos::read},
    {0x40, &Dos::write},
    {0x42, &Dos::seek},
}};

Dos::Dos(std::string drive_directory) : drive_(std::move(drive_directory)) {
    for (unsigned i = 0; i < standard_handles; ++i)
        handles_[i] = OpenFile{std::make_shared<NullDevice>(), Access::read_write, 0};
}

Return Dos::handler(Machine& machine) {
    uint8_t ah = machine.regs().ah();
    for (const auto& f : functions) {
        if (f.ah != ah) continue;
        (this->*f.serve)(machine);
        return Return::iret_keep_status;
    }
    return Return::iret;
}

void Dos::succeed(Registers& r, uint16_t ax) {
    r.ax = ax;
    r.set_carry(false);
}

void Dos::fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.set_carry(true);
}

std::optional<unsigned> Dos::free_handle() const {
    for (unsigned i = 0; i < handle_count; ++i)
        if (!handles_[i]) return i;
    return std::nullopt;
}

// The pointer holds until the slot is reset or refilled.
Dos::OpenFile* Dos::handle(uint16_t number) {
    if (number >= handle_count || !handles_[number]) return nullptr;
    return &*handles_[number];
}

uint16_t Dos::open_file(std::shared_ptr<DosFile> file, Access access) {
    auto free = free_handle();
    if (!free) throw std::logic_error("DOS handle table full");
    handles_[*free] = OpenFile{std::move(file), access, 0};
    return static_cast<uint16_t>(*free);
}

bool Dos::is_open(uint16_t number) const { return number < handle_count && handles_[number].has_value(); }

std::optional<uint32_t> Dos::position(uint16_t number) const {
    if (!is_open(number)) return std::nullopt;
    return handles_[number]->position;
}

unsigned Dos::open_files() const {
    return static_cast<unsigned>(std::count_if(handles_.begin() + standard_handles, handles_.end(),
                                               [](const auto& h) { return h.has_value(); }));
}

void Dos::get_vector(Machine& m) {
    Registers& r = m.regs();
    FarPtr v = m.vector(r.al());
    r.es = v.segment;
    r.bx = v.offset;
}

// The ASCIIZ name at DS:DX, or nothing when no NUL ends it within DOS's
// 128-byte path buffer.
std::optional<std::string> Dos::read_name(Machine& m) {
    Registers& r = m.regs();
    auto text = m.bytes_to_segment_end(FarPtr{r.dx, r.ds});
    // The search for the NUL ends with the segment or with the name buffer, whichever comes first.
    auto window = text.first(std::min(text.size(), name_buffer_bytes));
    auto nul = std::find(window.begin(), window.end(), uint8_t{0});
    if (nul == window.end()) return std::nullopt;
    return std::string(window.begin(), nul);
}

// The callers have made sure that a slot is free, since the result of free_handle is used
// unchecked here. The HostFile takes over the descriptor and closes it when the last owner lets go
// of it.
void Dos::open_from_drive(Machine& m, Drive::Opened opened, Access access) {
    Registers& r = m.regs();
    if (opened.error) return fail(r, opened.error);
    auto free = free_handle();
    handles_[*free] = OpenFile{std::make_shared<HostFile>(opened.fd), access, 0};
    succeed(r, static_cast<uint16_t>(*free));
}

void Dos::create(Machine& m) {
    Registers& r = m.regs();
    auto name = read_name(m);
    if (!name) return fail(r, dos_error::path_not_found);
    // Tested before the drive is asked, so that no file is opened or created without a handle to
    // hold it.
    if (!free_handle()) return fail(r, dos_error::too_many_open_files);
    open_from_drive(m, drive_.create(*name), Access::read_write);
}

void Dos::open(Machine& m) {
    Registers& r = m.regs();
    // AL = 42h gives code 2, read and write; codes 3 to 7 are refused before the name is looked
    // at.
    uint8_t code = r.al() & 0x07;
    if (code > static_cast<uint8_t>(Access::read_write)) return fail(r, dos_error::invalid_access_code);
    auto access = static_cast<Access>(code);
    auto name = read_name(m);
    if (!name) return fail(r, dos_error::path_not_found);
    if (!free_handle()) return fail(r, dos_error::too_many_open_files);
    open_from_drive(m, drive_.open(*name, access), access);
}

void Dos::close(Machine& m) {
    Registers& r = m.regs();
    if (!handle(r.bx)) return fail(r, dos_error::invalid_handle);
    handles_[r.bx].reset();
    // AX stays as it was, which is why succeed is not used.
    r.set_carry(false);
}

void Dos::read(Machine& m) {
    Registers& r = m.regs();
    OpenFile* f = handle(r.bx);
    if (!f) return fail(r, dos_error::invalid_handle);
    if (f->access == Access::write) return fail(r, dos_error::access_denied);
    auto buffer = m.bytes(FarPtr{r.dx, r.ds}, r.cx);
    Transfer t = f->file->read(f->position, buffer);
    if (t.error) return fail(r, t.error);
    // A count below CX is still a success; the position moves only by what was read.
    f->position += t.bytes;
    succeed(r, static_cast<uint16_t>(t.bytes));
}

void Dos::write(Machine& m) {
    Registers& r = m.regs();
    OpenFile* f = handle(r.bx);
    if (!f) return fail(r, dos_error::invalid_handle);
    if (f->access == Access::read) return fail(r, dos_error::access_denied);
    // This grows or cuts the file. DS:DX is not looked at, and the position stays where it is.
    if (r.cx == 0) {
        Transfer t = f->file->set_size(f->position);
        if (t.error) return fail(r, t.error);
        return succeed(r, 0);
    }
    auto buffer = m.bytes(FarPtr{r.dx, r.ds}, r.cx);
    // The position is 32 bits: a file ends at 4 GB - 1.
    uint32_t room = 0xFFFFFFFFu - f->position;
    Transfer t = f->file->write(f->position, buffer.first(std::min<std::size_t>(buffer.size(), room)));
    if (t.error) return fail(r, t.error);
    f->position += t.bytes;
    succeed(r, static_cast<uint16_t>(t.bytes));
}

void Dos::seek(Machine& m) {
    Registers& r = m.regs();
    OpenFile* f = handle(r.bx);
    if (!f) return fail(r, dos_error::invalid_handle);
    // The signed distance is added as an unsigned number: from position 100, CX:DX = FFFF:FFF6h
    // (-10) gives 90 through the wrap. The result is not compared with the file's size, so it may
    // lie past the end.
    uint32_t distance = (uint32_t{r.cx} << 16) | r.dx;
    uint32_t from = 0;
    switch (r.al()) {
    case 0: from = 0; break;
    case 1: from = f->position; break;
    case 2: from = f->file->size(); break;
    default: return fail(r, dos_error::invalid_function);
    }
    f->position = from + distance; // wraps in 32 bits, as DOS's position does
    r.dx = static_cast<uint16_t>(f->position >> 16);
    succeed(r, static_cast<uint16_t>(f->position));
}

} // namespace pc
