#pragma once

#include <cstdint>
#include <string>

#include "engine/net/server_stats.h"
#include "online/online_limits.h"
#include "server/step_stats.h"

namespace engine {
class NetworkServer;
}

namespace ballfall {
class MatchMaker;
class SeatKeeper;
}  // namespace ballfall

namespace ballfall::server {

// A copy of what the operator endpoints show, made by the main thread
// between steps and handed whole to the admin thread, which only reads it.
struct MetricsSnapshot {
    // Steady-clock time of the snapshot (the admin thread judges its age).
    engine::Micros takenAt = 0;
    bool draining = false;
    bool acceptingConnections = true;
    std::size_t maxConnections = 0;

    engine::ServerStats stats;
    std::size_t connections = 0;
    std::size_t players = 0;
    std::size_t roomsWaiting = 0;
    std::size_t roomsPlaying = 0;
    std::size_t roomsFinished = 0;
    // The time limits of online play: seats held now for dropped players,
    // and how often each limit came into force.
    std::size_t seatsHeldNow = 0;
    OnlineLimits::Counters limits;
    StepStats steps;
    // Steps a second since the previous snapshot.
    double stepRate = 0;

    // The cluster directory: configured, reachable now, and its counters.
    bool directoryConfigured = false;
    bool directoryConnected = false;
    std::uint64_t directoryErrors = 0;
    std::size_t clusterServers = 0;
    std::size_t clusterRooms = 0;

    // The Agones sidecar (--agones): configured, its failed or dropped
    // requests, and whether the server asked to be Allocated (games running).
    bool agonesConfigured = false;
    std::uint64_t agonesErrors = 0;
    bool agonesAllocated = false;

    // Ready for new players: serving, not draining, below the connection bound.
    [[nodiscard]] bool Ready() const {
        return acceptingConnections && !draining &&
               (maxConnections == 0 || connections < maxConnections);
    }
};

// Fills the game and network parts of a snapshot from the server's state;
// `limits` and `seats` may be null (a server without time limits).
void CollectServerState(MetricsSnapshot& snapshot, const engine::NetworkServer& server,
                        const MatchMaker* matchMaker, const OnlineLimits* limits = nullptr,
                        const SeatKeeper* seats = nullptr);

// A game is being played in one of the match maker's rooms (false without one).
[[nodiscard]] bool AnyGameRunning(const MatchMaker* matchMaker);

// The snapshot in the Prometheus text exposition format, with the process's
// resident memory (read when rendering).
[[nodiscard]] std::string RenderPrometheus(const MetricsSnapshot& snapshot);

// Resident memory of this process in bytes (Linux /proc); 0 when unknown.
[[nodiscard]] std::uint64_t ResidentBytes();

// Keeps the step statistics and makes a snapshot every `interval` (steady
// time), with the step rate since the one before.
class MetricsPublisher {
public:
    static constexpr engine::Micros DefaultInterval = 500'000;

    explicit MetricsPublisher(engine::Micros interval = DefaultInterval) : _interval(interval) {}

    void AddStep(engine::Micros stepMicros) { _steps.Add(stepMicros); }
    // True when the next snapshot is due at `now`.
    [[nodiscard]] bool Due(engine::Micros now) const {
        return !_haveLast || now - _lastAt >= _interval;
    }
    // A snapshot with the step figures filled in; the caller adds the rest.
    [[nodiscard]] MetricsSnapshot Take(engine::Micros now);

private:
    engine::Micros _interval;
    StepStats _steps;
    engine::Micros _lastAt = 0;
    std::uint64_t _lastSteps = 0;
    bool _haveLast = false;
};

}  // namespace ballfall::server
