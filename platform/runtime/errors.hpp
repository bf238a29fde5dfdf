#pragma once
// Errors of the run time. A fatal error ends the program, as the run time's
// unrecoverable errors do; a run-time error is the caller's mistake (an
// unknown function); a contract violation is a native that broke the rules
// of the extend interface.
#include <stdexcept>
#include <string>

namespace runtime {

struct FatalError : std::runtime_error {
    FatalError(int code_, std::string text_)
        : std::runtime_error("Unrecoverable error " + std::to_string(code_) + ": " + text_),
          code(code_), text(std::move(text_)) {}
    int code;
    std::string text;
};

namespace fatal {
inline constexpr int memory_exhausted = 5304;
inline constexpr int too_many_locks = 340;
} // namespace fatal

struct RunTimeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ContractViolation : std::logic_error {
    using std::logic_error::logic_error;
};

} // namespace runtime
