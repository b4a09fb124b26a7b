#pragma once

#include <array>
#include <cstdint>

#include "engine/clock.h"

namespace ballfall::server {

// How long the server's steps take: a count, a sum and a histogram with
// fixed bucket bounds (the Prometheus form). Kept by the main thread.
struct StepStats {
    // Upper bounds of the buckets in seconds; one more bucket holds the rest.
    static constexpr std::array<double, 10> Bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025,
                                                      0.005,  0.01,    0.025,  0.05,  0.1};

    std::uint64_t steps = 0;
    double secondsTotal = 0;
    // Steps that took at most Bounds[i] and more than Bounds[i - 1]; the
    // last element counts those longer than every bound.
    std::array<std::uint64_t, Bounds.size() + 1> buckets{};

    void Add(engine::Micros stepMicros) {
        const double seconds = engine::MicrosToSeconds(stepMicros);
        ++steps;
        secondsTotal += seconds;
        std::size_t i = 0;
        while (i < Bounds.size() && seconds > Bounds[i]) ++i;
        ++buckets[i];
    }
};

}  // namespace ballfall::server
