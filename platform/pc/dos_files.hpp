#pragma once
// The files behind DOS handles: a file in host memory that a test fills and
// inspects, with switches for the failures a disk can give, and a host file
// under the drive directory. Both move their bytes straight between the file
// and a span of simulated memory.
//
// Test-facing API (MemoryFile):
//   auto file = std::make_shared<pc::MemoryFile>("contents");
//   uint16_t handle = machine.dos().open_file(file, pc::Access::read);
//   file->read_failure = pc::MemoryFile::Failure{pc::dos_error::read_fault, 2}; // 3rd read fails
//   file->write_failure = ...;  file->short_write_bytes = 10;   // every write stops at 10 bytes
//   file->bytes, file->reads, file->writes                      // contents, bytes moved per call
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pc {

namespace dos_error {
inline constexpr uint16_t invalid_function = 0x01;
inline constexpr uint16_t file_not_found = 0x02;
inline constexpr uint16_t path_not_found = 0x03;
inline constexpr uint16_t too_many_open_files = 0x04;
inline constexpr uint16_t access_denied = 0x05;
inline constexpr uint16_t invalid_handle = 0x06;
inline constexpr uint16_t invalid_access_code = 0x0C;
inline constexpr uint16_t write_fault = 0x1D;
inline constexpr uint16_t read_fault = 0x1E;
} // namespace dos_error

// The access code of function 3Dh, bits 2-0 of AL.
enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };

// What a transfer gives: the bytes moved, or a DOS error code.
struct Transfer {
    uint16_t error = 0;
    uint32_t bytes = 0;
    static Transfer failed(uint16_t code) { return Transfer{code, 0}; }
};

class DosFile {
public:
    virtual ~DosFile() = default;
    virtual Transfer read(uint32_t position, std::span<uint8_t> into) = 0;
    virtual Transfer write(uint32_t position, std::span<const uint8_t> from) = 0;
    // Write of 0 bytes: the file ends at `position` (cut or extended).
    virtual Transfer set_size(uint32_t position) = 0;
    virtual uint32_t size() = 0;
};

// A device that reads as empty and takes every byte: the standard handles.
class NullDevice : public DosFile {
public:
    Transfer read(uint32_t, std::span<uint8_t>) override { return {}; }
    Transfer write(uint32_t, std::span<const uint8_t> from) override {
        return Transfer{0, static_cast<uint32_t>(from.size())};
    }
    Transfer set_size(uint32_t) override { return {}; }
    uint32_t size() override { return 0; }
};

class MemoryFile : public DosFile {
public:
    // A file never grows past this; a write beyond it is cut short, as on a
    // full disk.
    static constexpr uint32_t default_capacity_bytes = 512u << 20;

    struct Failure {
        uint16_t error_code = dos_error::access_denied;
        unsigned after_calls = 0; // calls that succeed before the failures start
    };

    MemoryFile() = default;
    explicit MemoryFile(std::string_view contents) : bytes(contents.begin(), contents.end()) {}
    explicit MemoryFile(std::vector<uint8_t> contents) : bytes(std::move(contents)) {}

    Transfer read(uint32_t position, std::span<uint8_t> into) override;
    Transfer write(uint32_t position, std::span<const uint8_t> from) override;
    Transfer set_size(uint32_t position) override;
    uint32_t size() override { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;
    std::optional<Failure> read_failure;
    std::optional<Failure> write_failure;
    std::optional<uint32_t> short_write_bytes;
    uint32_t capacity_bytes = default_capacity_bytes;
    // Bytes moved by each read and each write (0-byte writes included), in order.
    std::vector<uint32_t> reads, writes;

private:
    static bool fails(const std::optional<Failure>& failure, std::size_t calls_so_far);
};

// A host file, open on a descriptor that it owns.
class HostFile : public DosFile {
public:
    explicit HostFile(int fd) : fd_(fd) {}
    ~HostFile() override;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    Transfer read(uint32_t position, std::span<uint8_t> into) override;
    Transfer write(uint32_t position, std::span<const uint8_t> from) override;
    Transfer set_size(uint32_t position) override;
    uint32_t size() override;

private:
    int fd_;
};

} // namespace pc
