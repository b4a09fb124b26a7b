#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/clock.h"

namespace engine {
class NetworkServer;
}

namespace ballfall::server {

// What one step of the server did, for telling a long step's cause.
struct StepWork {
    // Messages read from clients and sent to them in the step.
    std::uint64_t messagesIn = 0;
    std::uint64_t messagesOut = 0;
    // Datagrams the transport read and sent in the step (acknowledgements
    // and resends included); 0 where the transport does not count them.
    std::uint64_t datagramsIn = 0;
    std::uint64_t datagramsOut = 0;
    std::uint64_t connectionsOpened = 0;
    // The transport's services in the step and the time they and its
    // flush took (the rest of the step is the game's own work).
    std::uint64_t services = 0;
    engine::Micros serviceMicros = 0;
    engine::Micros flushMicros = 0;
};

// How long the server's steps take and how far apart they start, with the
// longest steps and what they did: the figures that tell where a message's
// latency goes. A step that takes long delays every message waiting behind
// it; steps that start far apart mean the loop slept or was kept off its
// core. Quantiles come from a histogram of quarter-octave buckets (at most
// 19 % off, from 1 µs to about 1 minute); kept by the main thread, a few
// additions per step.
class StepProfile {
public:
    static constexpr std::size_t LongestKept = 5;
    // Seconds kept in the per-second figures (an hour); later steps count
    // in the rest of the figures only.
    static constexpr std::size_t MaxSeconds = 3600;
    // A step longer than this puts its second's figures in the report.
    static constexpr engine::Micros SlowStep = 5000;

    struct Step {
        engine::Micros at = 0;  // since the first step
        engine::Micros duration = 0;
        StepWork work;
    };

    // A step that started at `start` (steady time) and took `duration`.
    void Add(engine::Micros start, engine::Micros duration, const StepWork& work);

    [[nodiscard]] std::uint64_t Steps() const { return _steps; }
    // The step duration (or the time from one step's start to the next one's)
    // below which the fraction `q` of steps lie, to the bucket's upper bound.
    [[nodiscard]] engine::Micros DurationQuantile(double q) const {
        return Quantile(_durations, _steps, q);
    }
    [[nodiscard]] engine::Micros IntervalQuantile(double q) const {
        return Quantile(_intervals, _steps > 0 ? _steps - 1 : 0, q);
    }
    [[nodiscard]] engine::Micros LongestInterval() const { return _longestInterval; }
    // The steps of each second since the first step, together.
    struct Second {
        std::uint64_t steps = 0;
        engine::Micros busy = 0;
        engine::Micros longest = 0;
        StepWork work;  // summed
    };
    [[nodiscard]] const std::vector<Second>& Seconds() const { return _seconds; }
    // The longest steps, longest first.
    [[nodiscard]] const std::vector<Step>& Longest() const { return _longest; }
    // Steps longer than `micros` (a histogram bucket's bound or more: counted
    // from the buckets above it).
    [[nodiscard]] std::uint64_t StepsOver(engine::Micros micros) const;

    // One line of the figures, one per longest step and one per second, for
    // the server's log.
    [[nodiscard]] std::vector<std::string> Report() const;

private:
    static constexpr std::size_t Buckets = 104;  // 26 octaves of four
    using Histogram = std::array<std::uint64_t, Buckets>;
    static std::size_t BucketOf(engine::Micros micros);
    static engine::Micros UpperBound(std::size_t bucket);
    static engine::Micros Quantile(const Histogram& histogram, std::uint64_t count, double q);

    Histogram _durations{};
    Histogram _intervals{};
    std::uint64_t _steps = 0;
    engine::Micros _first = 0;
    engine::Micros _lastStart = 0;
    engine::Micros _longestInterval = 0;
    std::vector<Step> _longest;
    std::vector<Second> _seconds;
};

// Keeps a profile of a server's steps, reading its counters before and
// after each one for what the step did.
class StepRecorder {
public:
    explicit StepRecorder(const engine::NetworkServer& server) : _server(server) {}

    // The step that just ended, begun at `start` (steady time).
    void Add(engine::Micros start, engine::Micros duration);
    [[nodiscard]] const StepProfile& Profile() const { return _profile; }

private:
    struct Counters {
        std::uint64_t messagesIn = 0, messagesOut = 0, connectionsOpened = 0, services = 0;
        std::uint32_t datagramsIn = 0, datagramsOut = 0;  // ENet's counters wrap at 32 bits
        engine::Micros serviceMicros = 0, flushMicros = 0;
    };
    Counters Take() const;

    const engine::NetworkServer& _server;
    Counters _last = Take();
    StepProfile _profile;
};

}  // namespace ballfall::server
