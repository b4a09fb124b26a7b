#include "offline/search_board.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/random.h"
#include "rules/server_ball.h"
#include "rules/simulated_drop.h"
#include "support/board_builder.h"
#include "support/offline_scene.h"

namespace ballfall {
namespace {

// The search's copy plays a drop as the timed fall does on the game's own
// cells: the same resting cell, points, cells and portals, drop after drop.
TEST(SearchBoardTest, ADropOnTheCopyEndsAsTheTimedFallOnTheGamesCells) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        engine::Random random(seed);
        PlainBoard board = PlainBoard::Generate(random);
        SearchBoard copy = *SearchBoard::FromGrid(board.gridInfos, board.portalPositions);
        for (int drop = 0; drop < 20; ++drop) {
            const int column = random.Range(0, 10);
            const DropResult timed = SimulateDrop(board, column);
            const ServerBall::Fall instant =
                ServerBall::InstantFall(copy, Vec2(1.0f, static_cast<float>(column)));
            const std::string where = "seed " + std::to_string(seed) + " drop " +
                                      std::to_string(drop) + " column " + std::to_string(column);
            ASSERT_EQ(instant.rest, Utils::ToVec2i(timed.restingPosition)) << where;
            ASSERT_EQ(instant.points, timed.playerScore) << where;
            ASSERT_EQ(copy, *SearchBoard::FromGrid(board.gridInfos, board.portalPositions))
                << where;
        }
    }
}

TEST(SearchBoardTest, BoardsLargerThanTheSearchHoldsAreRefused) {
    const GridArray tooTall(SearchBoard::MaxRows + 1, 3);
    EXPECT_FALSE(SearchBoard::FromGrid(tooTall, {}).has_value());
    const GridArray tooWide(3, SearchBoard::MaxColumns + 1);
    EXPECT_FALSE(SearchBoard::FromGrid(tooWide, {}).has_value());
}

TEST(SearchBoardTest, TheTurnChangeUsesClosedBallsSkipsPlayersWithoutOnesAndEndsTheGame) {
    // Two columns, one row of field: a ball in row 2 closes its column.
    const test::TextBoard text = test::MakeBoard({"SS", "..", ".."});
    SearchGame game;
    game.board = *SearchBoard::FromGrid(text.gridInfos, {});
    game.available = {0b11, 0b01};
    EXPECT_EQ(game.Drop(0), 10);  // player 0 rests in row 2, column 0
    // Player 1's column-0 ball is used at the turn change, so player 1 has
    // none and is passed over: player 0 again.
    EXPECT_EQ(game.available[1], 0);
    EXPECT_EQ(game.Mover(), 0);
    EXPECT_EQ(game.turn, 2);
    EXPECT_FALSE(game.finished);
    EXPECT_EQ(game.Drop(1), 10);
    EXPECT_TRUE(game.finished);
    EXPECT_EQ(game.scores[0], 20);
}

// Whether drops of the computer alone (the human has none left, or it is
// over) take `game` to its end with these final scores.
bool ComputerCanFinish(const SearchGame& game, int human, int computer) {
    if (game.finished) return game.scores[0] == human && game.scores[1] == computer;
    if (game.Mover() != 1) return false;
    const SearchGame::BallSet its = game.Choices();
    for (int c = 0; c < 10; ++c) {
        if ((its & (1u << c)) == 0) continue;
        SearchGame next = game;
        next.Drop(c);
        if (ComputerCanFinish(next, human, computer)) return true;
    }
    return false;
}

// The copy is a faithful model of the offline game: after every drop of a
// whole game (the human's chosen here, the computer's its own), the game
// reads back as the copy predicted.
TEST(SearchBoardTest, AWholeOfflineGameGoesAsTheCopyPredictsEveryDrop) {
    test::OfflineWorld client;
    test::OfflineScene scene = test::BuildOfflineScene(client.ui.Root());
    OfflineGameManager& manager = *scene.manager;
    engine::Random choices(5);
    for (int game = 0; game < 3; ++game) {
        manager.StartGame(game % 4);
        std::optional<SearchGame> predicted = manager.SearchPosition();
        ASSERT_TRUE(predicted.has_value());
        auto moving = [&] {
            for (const auto& player : manager.TurnPlayers()) {
                if (player.moveStatus == OfflineGameManager::MoveStatus::Moving) return true;
            }
            return false;
        };
        int drops = 0;
        while (manager.IsRunning()) {
            ASSERT_LT(++drops, 40);
            const auto human = manager.TurnPlayers()[0].gamePlayer;
            ASSERT_EQ(manager.CurrentTurnPlayer(), human);
            const SearchGame::BallSet open = predicted->Choices();
            int column = 0;
            do {
                column = choices.Range(0, 10);
            } while ((open & (1u << column)) == 0);
            while (manager.BallSelector()->GetPosses().y < static_cast<float>(column))
                manager.MoveRight();
            while (manager.BallSelector()->GetPosses().y > static_cast<float>(column))
                manager.MoveLeft();
            manager.StartFallBall();
            predicted->Drop(column);
            // Frames until the human is to move again (or the game is over),
            // with no ball falling.
            for (int frame = 0; frame < 20000; ++frame) {
                client.Step();
                if (!manager.IsRunning()) break;
                if (!moving() && manager.CurrentTurnPlayer() == human) break;
            }
            if (!manager.IsRunning()) break;
            std::optional<SearchGame> now = manager.SearchPosition();
            ASSERT_TRUE(now.has_value());
            if (predicted->Mover() == 1) {
                // The computer dropped: find which of its choices gives the game.
                bool found = false;
                const SearchGame::BallSet its = predicted->Choices();
                for (int c = 0; c < 10 && !found; ++c) {
                    if ((its & (1u << c)) == 0) continue;
                    SearchGame candidate = *predicted;
                    candidate.Drop(c);
                    if (candidate == *now) {
                        predicted = candidate;
                        found = true;
                    }
                }
                ASSERT_TRUE(found) << "game " << game << " drop " << drops;
            }
            ASSERT_EQ(*predicted, *now) << "game " << game << " drop " << drops;
        }
        // The game is over: the copy reaches the same result (the computer
        // may have dropped the last balls, one after another).
        const auto& last = manager.LastPlayers();
        ASSERT_EQ(last.size(), 2u);
        EXPECT_TRUE(ComputerCanFinish(*predicted, last[0]->previousScore, last[1]->previousScore))
            << "game " << game;
    }
}

}  // namespace
}  // namespace ballfall
