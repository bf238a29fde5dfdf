#pragma once
// Storage of the layer in simulated memory: Local<N> in the current call's
// frame on the simulated stack, Static<T> in the program's data segment (one
// instance per program run, set to its load value when the run begins).
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "xbase/types.hpp"

namespace xbase {

namespace detail {
FarPtr stack_reserve(uint16_t bytes);
void stack_release(FarPtr at, uint16_t bytes);
uint16_t register_static(std::span<const uint8_t> load_value);
FarPtr static_address(uint16_t offset);
std::span<uint8_t> static_bytes(uint16_t offset, uint16_t size);
} // namespace detail

template <uint16_t N>
class Local {
public:
    Local() : at_(detail::stack_reserve(N)) {}
    ~Local() { detail::stack_release(at_, N); }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;

    FarPtr ptr() const { return at_; }
    static constexpr uint16_t size() { return N; }

private:
    FarPtr at_;
};

template <class T>
class Static {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit Static(const T& load_value = T{}) : offset_(detail::register_static(image(load_value))) {}

    T get() const {
        T value;
        std::memcpy(&value, detail::static_bytes(offset_, sizeof(T)).data(), sizeof(T));
        return value;
    }
    void set(const T& value) const {
        std::memcpy(detail::static_bytes(offset_, sizeof(T)).data(), &value, sizeof(T));
    }
    FarPtr ptr() const { return detail::static_address(offset_); }
    static constexpr uint16_t size() { return sizeof(T); }

private:
    static std::span<const uint8_t> image(const T& v) {
        return {reinterpret_cast<const uint8_t*>(&v), sizeof(T)};
    }
    uint16_t offset_;
};

} // namespace xbase
