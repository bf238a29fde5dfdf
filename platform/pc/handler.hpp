#pragma once
// The shape of a handler at a real-mode address and of a port device.
#include <cstdint>
#include <functional>

namespace pc {

class Machine;

// How a handler returns to whoever called it.
enum class Return : uint8_t {
    iret,             // pops IP, CS and the flags
    iret_keep_status, // IRET, but the status flags (CF, ZF, ...) stay as the handler set them
    retf,             // pops IP and CS only: the flags word stays on the stack
};

using Handler = std::function<Return(Machine&)>;
using PortReader = std::function<uint8_t(Machine&, uint16_t port)>;

} // namespace pc
