#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace engine {

// Time is kept in whole microseconds so that waits such as 0.01 s add up
// exactly, frame after frame, instead of drifting in floating point.
using Micros = std::int64_t;

[[nodiscard]] constexpr Micros SecondsToMicros(double seconds) {
    return static_cast<Micros>(seconds * 1'000'000.0 + (seconds >= 0 ? 0.5 : -0.5));
}
[[nodiscard]] constexpr double MicrosToSeconds(Micros micros) {
    return static_cast<double>(micros) / 1'000'000.0;
}

// A source of real time. The program uses the steady clock; tests use a
// manual clock that only moves when told to.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual Micros Now() const = 0;
};

class SteadyClock final : public Clock {
public:
    [[nodiscard]] Micros Now() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

class ManualClock final : public Clock {
public:
    [[nodiscard]] Micros Now() const override { return _now; }
    void Advance(double seconds) { _now += SecondsToMicros(seconds); }
    void AdvanceMicros(Micros micros) { _now += micros; }
    void Set(Micros now) { _now = now; }

private:
    Micros _now = 0;
};

}  // namespace engine
