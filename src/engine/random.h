#pragma once

#include <cstdint>
#include <random>

namespace engine {

// The one source of random integers. Every draw is uniform over a half-open
// range, so a world (or a test) that seeds it gets the same sequence again.
class Random {
public:
    explicit Random(std::uint32_t seed = std::mt19937::default_seed) : _engine(seed) {}

    void Seed(std::uint32_t seed) { _engine.seed(seed); }

    // A uniform integer n with min <= n < max. An empty range yields min.
    [[nodiscard]] std::int32_t Range(std::int32_t min, std::int32_t max) {
        if (max <= min) return min;
        std::uniform_int_distribution<std::int32_t> dist(min, max - 1);
        return dist(_engine);
    }

private:
    std::mt19937 _engine;
};

}  // namespace engine
