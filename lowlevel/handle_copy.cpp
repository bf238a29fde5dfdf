#include "lowlevel/handle_copy.hpp"

#include <cstdint>

#include "xbase/extend.hpp"
#include "xbase/host.hpp"

namespace lowlevel {

namespace {

constexpr uint8_t dos_interrupt = 0x21;
constexpr uint8_t dos_read = 0x3F;
constexpr uint8_t dos_write = 0x40;
constexpr int16_t dos_write_fault = 29;

enum class Stage : int16_t { bad_parameters = 1, read = 2, write = 3 };

constexpr int parameter_source = 1;
constexpr int parameter_destination = 2;
constexpr int parameter_buffer_size = 3;
constexpr int parameter_error_code = 4;
constexpr int parameter_stage = 5;

struct DosAnswer {
    bool failed;
    uint16_t ax; // the byte count, or the error code when failed
};

// DOS read or write with DS:DX the buffer. The carry flag goes in set, so a
// handler that returns without touching it counts as a failure. DS belongs to
// the run time and goes back as it was.
DosAnswer dos_transfer(uint8_t function, uint16_t handle, xbase::FarPtr buffer, uint16_t count) {
    xbase::Registers& r = xbase::cpu();
    const uint16_t run_time_ds = r.ds;
    r.ax = static_cast<uint16_t>(function << 8);
    r.bx = handle;
    r.cx = count;
    r.dx = buffer.offset;
    r.ds = buffer.segment;
    r.set_carry(true);
    xbase::interrupt(dos_interrupt);
    const DosAnswer answer{r.carry(), r.ax};
    r.ds = run_time_ds;
    return answer;
}

bool parameters_are_numbers() {
    if (xbase::_parinfo(0) < parameter_stage) return false;
    for (int n = parameter_source; n <= parameter_stage; ++n)
        if (!(xbase::_parinfo(n) & xbase::type_numeric)) return false;
    return true;
}

void fail(Stage stage, int16_t error_code) {
    xbase::_storni(static_cast<int16_t>(stage), parameter_stage);
    xbase::_storni(error_code, parameter_error_code);
    xbase::_retnl(0);
}

// The failure, or nothing when every block went across.
struct Copy {
    bool failed = false;
    Stage stage{};
    int16_t error_code = 0;
    uint32_t total = 0;
};

// Reads and writes block by block until a read gives less than a full
// buffer. That last block is written even when it is empty: DOS then sets the
// destination's size to its position.
Copy copy_blocks(uint16_t source, uint16_t destination, xbase::FarPtr buffer, uint16_t buffer_size) {
    Copy copy;
    for (;;) {
        const DosAnswer read = dos_transfer(dos_read, source, buffer, buffer_size);
        if (read.failed) return {true, Stage::read, static_cast<int16_t>(read.ax), 0};
        const uint16_t got = read.ax;
        const DosAnswer written = dos_transfer(dos_write, destination, buffer, got);
        if (written.failed) return {true, Stage::write, static_cast<int16_t>(written.ax), 0};
        if (written.ax < got) return {true, Stage::write, dos_write_fault, 0};
        copy.total += written.ax;
        if (written.ax < buffer_size) return copy;
    }
}

} // namespace

void lf_fcpy() {
    // A buffer size of 0 would read and write nothing forever; it is a bad
    // parameter like a missing one.
    if (!parameters_are_numbers() || xbase::_parni(parameter_buffer_size) == 0) {
        xbase::_storni(static_cast<int16_t>(Stage::bad_parameters), parameter_stage);
        xbase::_retnl(0);
        return;
    }
    const auto source = static_cast<uint16_t>(xbase::_parni(parameter_source));
    const auto destination = static_cast<uint16_t>(xbase::_parni(parameter_destination));
    const auto buffer_size = static_cast<uint16_t>(xbase::_parni(parameter_buffer_size));

    const xbase::FarPtr buffer = xbase::_xgrab(buffer_size);
    const Copy copy = copy_blocks(source, destination, buffer, buffer_size);
    if (copy.failed)
        fail(copy.stage, copy.error_code);
    else
        xbase::_retnl(static_cast<int32_t>(copy.total));
    xbase::_xfree(buffer);
}

} // namespace lowlevel
