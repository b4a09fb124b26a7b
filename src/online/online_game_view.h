#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/grid_info.h"

namespace engine {
class World;
}

namespace ballfall {

class GamePlayer;

// The online game page as the game player's target calls see it: its
// current-player label, its score line and its result popup. The page fills
// these hooks in when it is built; a hook that is empty does nothing. One per
// client world (a world service), so the worlds of one test process keep
// apart. The board view is reached directly, through GridSystem::Singleton().
struct OnlineGameView {
    // Writes the current-player label.
    std::function<void(const std::string& text)> updateCurrentPlayerText;
    // Refreshes the score line from the players' replicated fields.
    std::function<void(const std::vector<GamePlayer*>& gamePlayers)> updatePlayerScoresText;
    // Shows the result of a finished game (the players' final scores).
    std::function<void(const std::vector<GamePlayer*>& gamePlayers)> gameFinish;
    // The whole board as the server sent it after a rotate flip or a portal
    // jump (after the board view has been refreshed). Headless players keep
    // their own copy through it.
    std::function<void(std::int32_t width, std::int32_t height, const GridList& grids)> syncGrids;
    // Cells a fall changed (a flipped rotate cell, a used portal pair, the
    // resting ball's cell), as they are after it, at the moment the client's
    // playing of the fall reaches the change (after the board view took them).
    std::function<void(const GridList& cells)> cellsChanged;
    // The turn clock: whole seconds left of the turn, and whether it runs.
    std::function<void(std::int32_t secondsLeft, bool running)> turnClock;
    // The rival's seat is held for this many seconds; 0 when it is back.
    std::function<void(std::int32_t secondsLeft)> rivalAway;

    // The view of the current world; null when the world has none.
    [[nodiscard]] static OnlineGameView* Current();
};

// Sets up a client world for online games: its OnlineGameView (made when
// absent) and the board view's ready report, which goes out as the local game
// player's CmdSetPlayerStatus.
OnlineGameView& ConnectOnlineClient(engine::World& world);

}  // namespace ballfall
