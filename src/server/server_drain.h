#pragma once

#include <cstddef>

#include "engine/clock.h"

namespace engine {
class NetworkServer;
}

namespace ballfall {
class MatchMaker;
}

namespace ballfall::server {

// The graceful stop of a server (the first SIGTERM): no new connections or
// rooms, running games play on for up to `drainSeconds`, then every player
// still connected is told that the server is shutting down (CatchError with
// MatchMaker_ServerShuttingDown), and a moment later the loop stops. The
// stop itself runs every departure, so a game cut by the deadline ends as
// when its players leave.
//
// Driven by the loop after each step with the world's real time, so tests
// run it on a manual clock.
class ServerDrain {
public:
    // Time between telling the players and stopping, so that the notice
    // leaves (and is acknowledged) before the connections close.
    static constexpr engine::Micros NoticeGrace = 500'000;

    ServerDrain(engine::NetworkServer& server, MatchMaker* matchMaker, double drainSeconds);

    // Starts draining (once; later calls do nothing).
    void Begin(engine::Micros now);
    [[nodiscard]] bool Draining() const { return _phase != Phase::Serving; }
    // After each step: moves the drain on; true once the loop may stop.
    [[nodiscard]] bool Tick(engine::Micros now);

private:
    enum class Phase { Serving, Waiting, Told, Done };
    void TellPlayers(std::size_t runningGames);

    engine::NetworkServer& _server;
    MatchMaker* _matchMaker;
    engine::Micros _drainMicros;
    Phase _phase = Phase::Serving;
    engine::Micros _deadline = 0;
    engine::Micros _toldAt = 0;
};

}  // namespace ballfall::server
