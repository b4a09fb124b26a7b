#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/grid_info.h"
#include "board/grid_info_bytes.h"
#include "engine/net/sync_field.h"
#include "matchmaking/room.h"
#include "rules/fall_course.h"

namespace ballfall {

class PlayerBall;
class PlayerManager;
class TurnManager;

// The in-game half of a connection's player object: the player's colour and
// scores, replicated to every client that sees the object (no change hooks),
// and the online game's remote calls.
//
// Commands (owning client to server) hand the client's requests to the turn
// manager of the player's game and answer the three questions about the turn
// (a turn change brings their answers; older clients still ask); target calls (server to the owning
// client) end in the client's OnlineGameView hooks (the online game page), its current board view
// and its selector. Every handler runs only on its own side and logs the wrong-side text otherwise.
// A command whose game player has no running game (none yet, or one that has finished) does
// nothing.
class GamePlayer : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "GamePlayer";

    // Server only: the turn manager of the player's current or last game.
    // Reads as none once that game's objects are destroyed.
    engine::NetRef<TurnManager> turnManager;
    engine::SyncVar<RoomPlayerColor> color{this, RoomPlayerColor::Purple};
    engine::SyncVar<std::int32_t> score{this, 0};
    engine::SyncVar<std::int32_t> previousScore{this, 0};
    PlayerManager* playerManager = nullptr;

    void OnCreated() override;
    // A game player that stops being served (its connection is gone) while
    // its game runs ends that game as a departure does, before it goes.
    void OnStopServer() override;
    [[nodiscard]] const engine::CallTable* RemoteCalls() const override;

    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }

    // Forwarding operations: send the command of the same stem.
    void MoveSelector(std::int32_t i, std::int32_t j);
    void SetPlayerStatus(bool status);
    void FallBall();

    // Commands (run on the server).
    void CmdSetCurrentPlayerText();
    void CmdSetPlayerScoresText();
    void CmdSetPlayerColor();
    void CmdMoveSelector(std::int32_t i, std::int32_t j);
    void CmdSetPlayerStatus(bool status);
    void CmdFallBall();

    // Target calls (run on the owning client).
    // The turn was given: the turn player's colour and the players of the
    // score line, in turn order (the three questions' answers in one call).
    void TurnChange(std::int32_t colorIndex, const std::vector<GamePlayer*>& gamePlayers);
    void TargetUpdateCurrentPlayerText(const std::string& text);
    void TargetSetPlayerScoresText(const std::vector<GamePlayer*>& gamePlayers);
    void TargetSetPlayerColor(std::int32_t colorIndex);
    // The whole board (no longer sent by the server, which sends a fall's
    // changed cells with its course; still taken).
    void SyncGrids(std::int32_t width, std::int32_t height, const GridList& grids);
    // A ball falls: its whole course, `elapsed` seconds of which have passed
    // on the server (0 at the drop; more for a client that came back
    // during the fall). The ball plays it at the rules' pace.
    void TargetBallFall(PlayerBall* ball, float elapsed, const FallCourse& course);
    void GameFinish(const std::vector<GamePlayer*>& gamePlayers);
    // The turn clock at a turn's start (or anew): whole seconds left, and
    // whether it runs (it waits while the turn player's seat is held).
    void TargetTurnClock(std::int32_t secondsLeft, bool running);
    // Another player's connection dropped: its seat is held for this many
    // seconds; 0: it is back.
    void TargetRivalAway(std::int32_t secondsLeft);

private:
    void SetCurrentPlayerText();
    void SetPlayerScoresText();
    void SetPlayerColor();

    // The turn manager of a game that is still running, else null.
    [[nodiscard]] TurnManager* RunningGame() const;
    // The player whose turn it is in that game, else null.
    [[nodiscard]] GamePlayer* CurrentTurnPlayer() const;
};

}  // namespace ballfall
