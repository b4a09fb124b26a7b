#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/grid_info.h"
#include "engine/ui/element.h"

namespace ballfall {

class GamePlayer;

// The client's side of an online game as the networked objects see it: the
// cells of the current board view, its redraw and reset, and the online game
// page's current-player label, score line and result popup.
//
// The board view and the online game page fill these hooks in when they are
// built; a hook that is empty does nothing. One per client world (a world
// service), so the worlds of one test process keep apart. The ball and
// selector copies place their views through `getCell`; the game player's
// target calls end in the other hooks.
struct OnlineGameView {
    // The cell view at [row, column] of the current board view; null when no
    // board is built or the position is not on it.
    std::function<engine::ui::Element*(std::int32_t row, std::int32_t column)> getCell;
    // Redraws every cell of the current board view from the records.
    std::function<void(const GridArray& grids)> updateGrids;
    // Removes the cell views of the current board view (with what they hold).
    std::function<void()> resetBoard;
    // Writes the current-player label.
    std::function<void(const std::string& text)> updateCurrentPlayerText;
    // Refreshes the score line from the players' replicated fields.
    std::function<void(const std::vector<GamePlayer*>& gamePlayers)> updatePlayerScoresText;
    // Shows the result of a finished game (the players' final scores).
    std::function<void(const std::vector<GamePlayer*>& gamePlayers)> gameFinish;

    // The view of the current world; null when the world has none.
    [[nodiscard]] static OnlineGameView* Current();
    // The cell view at [row, column] of the current world's board, or null.
    [[nodiscard]] static engine::ui::Element* FindCell(std::int32_t row, std::int32_t column);
};

}  // namespace ballfall
