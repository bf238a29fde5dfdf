#pragma once
// Virtual time. Every port access and every BIOS, DOS or DPMI call advances
// the clock by one tick; nothing reads the host clock.
#include <compare>
#include <cstdint>

namespace pc {

struct Tick {
    uint64_t count = 0;
    friend constexpr auto operator<=>(Tick, Tick) = default;
    constexpr Tick operator+(uint64_t ticks) const { return Tick{count + ticks}; }
};

class Clock {
public:
    Tick now() const { return now_; }
    void advance(uint64_t ticks = 1) { now_.count += ticks; }

private:
    Tick now_{};
};

} // namespace pc
