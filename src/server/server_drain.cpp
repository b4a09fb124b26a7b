/*
 * Steps a stopping server through its phases: waiting for games, telling players, a short grace,
 * done. Begin closes the entrances and sets the deadline, and repeated Tick calls with the same
 * clock do the rest, so nothing here blocks or sleeps. Phases only move forward.
 */
#include "server/server_drain.h"

#include <string>

#include "engine/log.h"
#include "engine/net/network_server.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"

namespace ballfall::server {

// A negative drain time counts as 0, which makes the first Tick after Begin tell the players even
// while games run.
ServerDrain::ServerDrain(engine::NetworkServer& server, MatchMaker* matchMaker, double drainSeconds)
    : _server(server),
      _matchMaker(matchMaker),
      _drainMicros(engine::SecondsToMicros(drainSeconds > 0 ? drainSeconds : 0)) {}

void ServerDrain::Begin(engine::Micros now) {
    if (_phase != Phase::Serving) return;
    _phase = Phase::Waiting;
    _deadline = now + _drainMicros;
    _server.SetAcceptingConnections(false);
    if (_matchMaker != nullptr) _matchMaker->acceptingRooms = false;
    const std::size_t running = _matchMaker ? _matchMaker->RunningGames() : 0;
    engine::Log::Event("server.draining", {{"games", running}},
                       "Draining: no new connections or rooms; {} running games may finish "
                       "within {:.0f} s.",
                       running, engine::MicrosToSeconds(_drainMicros));
}

bool ServerDrain::Tick(engine::Micros now) {
    switch (_phase) {
        case Phase::Serving:
            return false;
        case Phase::Waiting: {
            const std::size_t running = _matchMaker ? _matchMaker->RunningGames() : 0;
            // Whichever comes first ends the wait. With a 30 s drain and the last game over at 12
            // s, the players are told at 12 s and Tick returns true from 12.5 s on.
            if (running > 0 && now < _deadline) return false;
            TellPlayers(running);
            _phase = Phase::Told;
            _toldAt = now;
            return false;
        }
        case Phase::Told:
            if (now - _toldAt < NoticeGrace) return false;
            _phase = Phase::Done;
            return true;
        case Phase::Done:
            return true;
    }
    return true;
}

void ServerDrain::TellPlayers(std::size_t runningGames) {
    std::size_t told = 0;
    for (engine::ConnectionId id : _server.Connections()) {
        engine::NetworkObject* player = _server.PlayerObject(id);
        RoomPlayer* roomPlayer = player ? player->GetComponent<RoomPlayer>() : nullptr;
        // Connections without a player object or RoomPlayer cannot receive the notice, so they are
        // skipped and left out of the logged count.
        if (roomPlayer == nullptr) continue;
        roomPlayer->Send(&RoomPlayer::CatchError, std::string(MatchMaker::ServerShuttingDown));
        ++told;
    }
    engine::Log::Event("server.drained", {{"games", runningGames}, {"players", told}},
                       "Drain over with {} games still running: told {} players that the server "
                       "is shutting down.",
                       runningGames, told);
}

}  // namespace ballfall::server
