#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace engine {

// The one source of random integers. Every draw is uniform over a half-open
// range, so a world (or a test) that seeds it gets the same sequence again.
class Random {
public:
    explicit Random(std::uint32_t seed = std::mt19937::default_seed) : _engine(seed) {}

    void Seed(std::uint32_t seed) { _engine.seed(seed); }

    // A uniform integer n with min <= n < max. An empty range yields min.
    [[nodiscard]] std::int32_t Range(std::int32_t min, std::int32_t max) {
        std::int32_t value = min;
        if (max > min) {
            std::uniform_int_distribution<std::int32_t> dist(min, max - 1);
            value = dist(_engine);
        }
        if (_recording) _draws.push_back(Draw{min, max, value});
        return value;
    }

    // One recorded draw: the range asked for and the value given.
    struct Draw {
        std::int32_t min;
        std::int32_t max;
        std::int32_t value;
        bool operator==(const Draw&) const = default;
    };
    // Keeps every draw from now on, so a test can check the order and the
    // ranges in which a piece of code draws.
    void StartRecording() {
        _recording = true;
        _draws.clear();
    }
    [[nodiscard]] const std::vector<Draw>& Draws() const { return _draws; }

private:
    std::mt19937 _engine;
    bool _recording = false;
    std::vector<Draw> _draws;
};

}  // namespace engine
