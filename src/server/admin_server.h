#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/metrics_snapshot.h"

namespace httplib {
class Server;
}

namespace ballfall::server {

// The operator's HTTP endpoints of one server process, on their own thread:
//
//   GET /healthz  200 while the game loop runs; 503 once it drains, or when
//                 its last snapshot is older than `staleAfter` (a stuck loop)
//   GET /readyz   200 while the server takes new players; 503 otherwise
//   GET /metrics  the last snapshot in the Prometheus text format
//
// The game loop never waits on it: the loop publishes a snapshot now and
// then (a pointer swap under a lock held for nothing else), and the
// endpoints answer from the newest one.
class AdminServer {
public:
    static constexpr engine::Micros DefaultStaleAfter = 10'000'000;

    AdminServer();
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    // Binds host:port (port 0 takes a free one) and starts serving; false,
    // with a log line, when the address cannot be bound.
    [[nodiscard]] bool Start(const std::string& host, std::uint16_t port,
                             engine::Micros staleAfter = DefaultStaleAfter);
    void Stop();
    [[nodiscard]] std::uint16_t Port() const { return _port; }

    // Main thread: the state the endpoints show from now on.
    void Publish(std::shared_ptr<const MetricsSnapshot> snapshot);

private:
    [[nodiscard]] std::shared_ptr<const MetricsSnapshot> Latest() const;

    std::unique_ptr<httplib::Server> _http;
    std::thread _thread;
    std::uint16_t _port = 0;
    engine::Micros _staleAfter = DefaultStaleAfter;
    mutable std::mutex _mutex;
    std::shared_ptr<const MetricsSnapshot> _latest;
};

// Steady-clock time in microseconds, the clock of MetricsSnapshot::takenAt.
[[nodiscard]] engine::Micros SteadyNow();

}  // namespace ballfall::server
