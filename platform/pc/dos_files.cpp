/*
 * Implements a file held in a memory buffer, with a log of its calls and failures that can be set
 * up beforehand, and a file over a host descriptor. Both move bytes at the position the caller
 * passes and keep none of their own. They report either an error code or a byte count, which may
 * be less than was asked for.
 */
#include "platform/pc/dos_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc {

// With after_calls = 2 the first two calls pass and the third and later ones fail, since failed
// calls are logged and counted too.
bool MemoryFile::fails(const std::optional<Failure>& failure, std::size_t calls_so_far) {
    return failure && calls_so_far >= failure->after_calls;
}

Transfer MemoryFile::read(uint32_t position, std::span<uint8_t> into) {
    if (fails(read_failure, reads.size())) {
        reads.push_back(0);
        return Transfer::failed(read_failure->error_code);
    }
    uint32_t n = 0;
    if (position < bytes.size())
        n = static_cast<uint32_t>(std::min<std::size_t>(into.size(), bytes.size() - position));
    if (n) std::memcpy(into.data(), bytes.data() + position, n);
    reads.push_back(n);
    return Transfer{0, n};
}

Transfer MemoryFile::write(uint32_t position, std::span<const uint8_t> from) {
    if (fails(write_failure, writes.size())) {
        writes.push_back(0);
        return Transfer::failed(write_failure->error_code);
    }
    uint32_t n = static_cast<uint32_t>(from.size());
    if (short_write_bytes) n = std::min(n, *short_write_bytes);
    // With a capacity of 10, a write of 5 bytes at position 8 stores 2, and one at position 10
    // stores 0; neither is an error.
    n = position >= capacity_bytes ? 0 : std::min(n, capacity_bytes - position);
    if (n) {
        if (bytes.size() < uint64_t{position} + n) bytes.resize(uint64_t{position} + n);
        std::memcpy(bytes.data() + position, from.data(), n);
    }
    writes.push_back(n);
    return Transfer{0, n};
}

Transfer MemoryFile::set_size(uint32_t position) {
    if (fails(write_failure, writes.size())) {
        writes.push_back(0);
        return Transfer::failed(write_failure->error_code);
    }
    // A size change is logged as a write of 0 bytes, so it counts towards write_failure as well.
    writes.push_back(0);
    if (position > capacity_bytes) return Transfer::failed(dos_error::write_fault);
    bytes.resize(position);
    return {};
}

HostFile::~HostFile() { ::close(fd_); }

Transfer HostFile::read(uint32_t position, std::span<uint8_t> into) {
    std::size_t done = 0;
    // pread may give less than was asked for, so the loop runs until the buffer is full or the
    // file ends; a call interrupted by a signal is repeated.
    while (done < into.size()) {
        ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Bytes already read are reported as a success; an error that persists shows up on the
            // next read.
            if (done) break;
            return Transfer::failed(dos_error::read_fault);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return Transfer{0, static_cast<uint32_t>(done)};
}

Transfer HostFile::write(uint32_t position, std::span<const uint8_t> from) {
    std::size_t done = 0;
    while (done < from.size()) {
        ssize_t n = ::pwrite(fd_, from.data() + done, from.size() - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A full disk or a file at its size limit writes fewer bytes, as DOS does.
        if (n < 0 && (errno == ENOSPC || errno == EFBIG)) break;
        if (n < 0) {
            if (done) break;
            // pwrite gives EBADF for a descriptor that is not open for writing.
            return Transfer::failed(errno == EBADF ? dos_error::access_denied : dos_error::write_fault);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return Transfer{0, static_cast<uint32_t>(done)};
}

Transfer HostFile::set_size(uint32_t position) {
    if (::ftruncate(fd_, static_cast<off_t>(position)) != 0) return Transfer::failed(dos_error::write_fault);
    return {};
}

uint32_t HostFile::size() {
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    // A host file may be larger than 32 bits can tell, so the size is capped at FFFFFFFFh.
    return static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
}

} // namespace pc
