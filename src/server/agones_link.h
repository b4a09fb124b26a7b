#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/clock.h"

namespace ballfall::server {

// This game server's side of the Agones lifecycle, through the local HTTP
// interface of the SDK sidecar that Agones runs beside it in the pod:
//
//   POST /ready     the server listens and takes players (sent once, and
//                   again on the health timer until the sidecar takes it);
//                   again when its last running game has ended
//   POST /allocate  a game is running here: the GameServer is Allocated, so
//                   a Fleet scale-down or rolling update leaves it alone
//   POST /health    a ping every HealthInterval while the game loop runs
//   POST /shutdown  the server is leaving (after the drain)
//
// The game loop never waits on the sidecar: it queues requests, which the
// link's own thread sends with short timeouts, and it learns what came of
// them (the sidecar reached or lost, for the log) on its next Tick. A loop
// that is stuck sends no pings, so Agones marks the game server Unhealthy,
// which is what the pings are for.
class AgonesLink {
public:
    // The sidecar's port when AGONES_SDK_HTTP_PORT is not set.
    static constexpr std::uint16_t DefaultPort = 9358;
    // Agones' default health check wants a ping at least every 5 s.
    static constexpr engine::Micros HealthInterval = 2'000'000;
    // Requests waiting beyond this are dropped and counted as errors (a
    // sidecar that hangs must not grow the queue).
    static constexpr std::size_t MaxQueued = 16;

    AgonesLink(std::string host, std::uint16_t port);
    // Sends what is still queued (each request bounded by its timeouts),
    // then stops the thread.
    ~AgonesLink();
    AgonesLink(const AgonesLink&) = delete;
    AgonesLink& operator=(const AgonesLink&) = delete;

    // Main thread: the server listens.
    void Ready();
    // Main thread, every step: a health ping when one is due (the first at
    // once), and with it the state the server should be in sent again when
    // the sidecar did not take it; the log lines of the sidecar reached or
    // lost. `inUse` (games are running here) is asked only when a ping is
    // due, so the step stays cheap; a change is sent with that ping.
    void Tick(engine::Micros now, const std::function<bool()>& inUse = {});
    // Main thread: the server is leaving. Nothing is sent after it.
    void Shutdown();

    // Requests the sidecar answered with 2xx / that failed or were dropped.
    [[nodiscard]] std::uint64_t Acknowledged() const { return _acknowledged.load(); }
    [[nodiscard]] std::uint64_t Errors() const { return _errors.load(); }
    [[nodiscard]] bool ReadyAcknowledged() const { return _readyAcknowledged.load(); }
    // Main thread: whether the server last asked to be Allocated.
    [[nodiscard]] bool InUse() const { return _inUse; }

private:
    void Queue(std::string path);
    void Work();
    // Link thread: false when the sidecar did not answer with 2xx.
    bool Post(const std::string& path, std::string& why);

    std::string _host;
    std::uint16_t _port;
    std::atomic<std::uint64_t> _acknowledged{0};
    std::atomic<std::uint64_t> _errors{0};
    std::atomic<bool> _readyAcknowledged{false};
    // Set by the link thread when a Ready or Allocate failed; the next ping
    // sends the state the server is in again.
    std::atomic<bool> _stateFailed{false};

    // Main thread only.
    bool _shutDown = false;
    bool _readyRequested = false;
    bool _inUse = false;
    std::optional<engine::Micros> _nextHealth;

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::deque<std::string> _queue;
    // Changes for the main thread to log: true = reached, false = lost.
    std::vector<std::pair<bool, std::string>> _changes;
    // Link thread only: whether the last request reached the sidecar.
    std::optional<bool> _reachable;

    std::thread _thread;
};

// The sidecar's port from the value of AGONES_SDK_HTTP_PORT (null: not set,
// the default); nothing when it is not a port number.
[[nodiscard]] std::optional<std::uint16_t> AgonesSdkPort(const char* environmentValue);

}  // namespace ballfall::server
