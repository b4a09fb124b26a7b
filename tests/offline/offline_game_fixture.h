#pragma once

// The offline screen in a client world on a manual clock, and what the match
// flow's tests read and do on it: a player's balls, the selector's column,
// whose turn it is, a board made open, frames stepped until something holds.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "offline/offline_game_manager.h"
#include "support/offline_scene.h"

namespace ballfall::test {

class OfflineGameFixture : public ::testing::Test {
protected:
    static constexpr int Human = 0;
    static constexpr int Computer = 1;

    OfflineWorld client;
    OfflineScene scene = BuildOfflineScene(client.ui.Root());
    OfflineGameManager& manager = *scene.manager;

    std::shared_ptr<OfflinePlayerBall> Ball(int player, int column) const {
        return manager.TurnPlayers()[static_cast<std::size_t>(player)]
            .playerBalls[static_cast<std::size_t>(column)]
            .lock();
    }
    int SelectorColumn() const { return static_cast<int>(manager.BallSelector()->GetPosses().y); }
    bool IsTurnOf(int player) const {
        return manager.CurrentTurnPlayer() ==
               manager.TurnPlayers()[static_cast<std::size_t>(player)].gamePlayer;
    }
    void MoveSelectorTo(int column) {
        while (SelectorColumn() < column) manager.MoveRight();
        while (SelectorColumn() > column) manager.MoveLeft();
    }
    // Makes rows 2..13 open cells, so that every ball falls straight to the bottom.
    void OpenTheField() {
        GridArray& cells = manager.GridInfos();
        for (std::int32_t r = 2; r < cells.Rows(); ++r) {
            for (std::int32_t c = 0; c < cells.Columns(); ++c) {
                GridInfo& cell = cells(r, c);
                cell.isObstacleObject = cell.isRotateObject = cell.isPortalObject = false;
            }
        }
    }
    // Steps frames of 10 ms until `done` holds; false if it never does.
    bool RunUntil(const std::function<bool()>& done, double seconds = 30.0) {
        for (int i = 0; i < static_cast<int>(seconds * 100.0); ++i) {
            if (done()) return true;
            client.Step();
        }
        return done();
    }
};

}  // namespace ballfall::test
