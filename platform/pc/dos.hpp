#pragma once
// DOS, int 21h, for what the layer and its callers use:
// - 35h get interrupt vector: AL the number; ES:BX the vector.
// - Handle functions over a table of 20 handles, 0-4 being the standard
//   devices (open on a device that reads as empty and takes every byte):
//   3Ch create (CX attributes, ignored; DS:DX the name), 3Dh open (AL bits 2-0
//   the access code 0 read, 1 write, 2 both; sharing bits ignored), 3Eh close,
//   3Fh read and 40h write (BX handle, CX count, DS:DX buffer; AX the bytes
//   moved; a write of CX = 0 sets the file's size to the current position),
//   42h seek (AL origin 0 start, 1 current, 2 end; CX:DX the signed distance;
//   DX:AX the new position, kept in 32 bits as DOS does).
//   Success clears the carry flag; failure sets it with DOS's code in AX:
//   1 invalid function, 2 file not found, 3 path not found, 4 too many open
//   files, 5 access denied, 6 invalid handle, 0Ch invalid access code.
//   A read or write moves its bytes straight between the file and simulated
//   memory; a buffer that does not fit its segment faults like the program's
//   own access would.
// Names resolve on drive C:, the drive directory (see Drive). Other DOS
// functions are not modelled and leave the registers as they were.
//
// Test-facing API:
//   uint16_t h = machine.dos().open_file(std::make_shared<pc::MemoryFile>("abc"), pc::Access::read);
//   machine.dos().is_open(h), machine.dos().position(h), machine.dos().open_files()
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pc/dos_files.hpp"
#include "platform/pc/drive.hpp"
#include "platform/pc/handler.hpp"

namespace pc {

struct Registers;

class Dos {
public:
    static constexpr unsigned handle_count = 20;
    static constexpr unsigned standard_handles = 5;

    explicit Dos(std::string drive_directory);

    // Puts a file behind the lowest free handle, as 3Dh would (tests use it
    // for in-memory files). Throws std::logic_error when the table is full.
    uint16_t open_file(std::shared_ptr<DosFile> file, Access access = Access::read_write);
    bool is_open(uint16_t handle) const;
    std::optional<uint32_t> position(uint16_t handle) const;
    // Handles open beyond the standard five.
    unsigned open_files() const;
    Drive& drive() { return drive_; }

    // The int 21h handler in the DOS kernel.
    Return handler(Machine& machine);

private:
    struct OpenFile {
        std::shared_ptr<DosFile> file;
        Access access = Access::read_write;
        uint32_t position = 0;
    };
    struct Function {
        uint8_t ah;
        void (Dos::*serve)(Machine&);
    };
    static const std::array<Function, 7> functions;

    void get_vector(Machine& m);
    void create(Machine& m);
    void open(Machine& m);
    void close(Machine& m);
    void read(Machine& m);
    void write(Machine& m);
    void seek(Machine& m);

    std::optional<unsigned> free_handle() const;
    OpenFile* handle(uint16_t number);
    static std::optional<std::string> read_name(Machine& m);
    void open_from_drive(Machine& m, Drive::Opened opened, Access access);
    static void succeed(Registers& r, uint16_t ax);
    static void fail(Registers& r, uint16_t error);

    Drive drive_;
    std::array<std::optional<OpenFile>, handle_count> handles_;
};

} // namespace pc
