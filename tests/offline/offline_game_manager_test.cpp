/*
 * Plays matches through the manager's own entry points on the fixture's scene and checks the
 * board, the score line and the result popup against the manager's state. A test starts a game,
 * usually opens the field and limits the available balls so that the outcome is predictable, then
 * drops a ball and steps the manual clock until the turn changes or the game ends. Game state is
 * set up by StartGame, so balls and cells can be changed only after it. Objects removed by the end
 * of a game are looked for only after one more frame.
 */
#include "offline/offline_game_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "offline_game_fixture.h"

namespace ballfall {
namespace {

using Manager = OfflineGameManager;

class OfflineGameManagerTest : public test::OfflineGameFixture {
protected:
    // Refers into the base fixture's scene, which is constructed before this member.
    OfflineGamePage& page = *scene.gamePage;

    // Leaves `player` with only the ball of `column` available.
    void KeepOnly(int player, int column) {
        // Writes all ten flags, so the ball of `column` becomes available even if it was used
        // before. With column 9, balls 0 to 8 are marked used and ball 9 is not. A game must be
        // running, because the pointers from Ball are dereferenced unchecked.
        for (int c = 0; c < 10; ++c) Ball(player, c)->isMoved = c != column;
    }
    // The empty check comes first because the player list is cleared when a game ends, and
    // indexing it then would be out of range.
    bool HumanMoving() const {
        return !manager.TurnPlayers().empty() &&
               manager.TurnPlayers()[Human].moveStatus == Manager::MoveStatus::Moving;
    }
};

TEST_F(OfflineGameManagerTest, StartingSetsUpTheBoardPlayersBallsAndSelector) {
    manager.StartGame(2);
    ASSERT_TRUE(manager.IsRunning());
    // 14 rows of 10 columns.
    EXPECT_EQ(manager.Grids().size(), 140u);
    EXPECT_EQ(manager.PortalPositions().size(), 4u);
    EXPECT_EQ(scene.gridSystem->gridParent->Children().size(), 140u);
    ASSERT_EQ(manager.TurnPlayers().size(), 2u);
    EXPECT_EQ(manager.TurnPlayers()[Human].gamePlayer->color, RoomPlayerColor::Blue);
    EXPECT_NE(manager.TurnPlayers()[Computer].gamePlayer->color, RoomPlayerColor::Blue);
    for (int player : {Human, Computer}) {
        ASSERT_EQ(manager.TurnPlayers()[static_cast<std::size_t>(player)].playerBalls.size(), 10u);
        for (int c = 0; c < 10; ++c) {
            auto ball = Ball(player, c);
            EXPECT_EQ(ball->GetPosses(), Vec2(1.0f, static_cast<float>(c)));
            EXPECT_EQ(ball->GetElement().Parent(), &scene.gridSystem->GetGrid(1, c)->GetElement());
            // Both players' balls of a column wait in the same cell, so only those of the player
            // to move are active and drawn.
            EXPECT_EQ(ball->GetActiveStatus(), player == Human);
            EXPECT_EQ(ball->GetComponent<engine::ui::Image>()->enabled, player == Human);
        }
    }
    auto selector = manager.BallSelector();
    EXPECT_EQ(selector->GetPosses(), Vec2(0.0f, 0.0f));
    EXPECT_EQ(selector->GetElement().Parent(), &scene.gridSystem->GetGrid(0, 0)->GetElement());
    EXPECT_EQ(selector->selectorImage->color, test::Tints[2]);
    EXPECT_TRUE(IsTurnOf(Human));
    EXPECT_EQ(page.currentPlayerText->text, "Blue");
    EXPECT_EQ(page.playerScoresImage[0]->sprite.name, "badge_blue");
    EXPECT_EQ(page.playerScoresText[1]->text, "0");
}

TEST_F(OfflineGameManagerTest, TheComputerTakesEachOtherColourAndNeverTheHumans) {
    std::set<RoomPlayerColor> seen;
    for (int game = 0; game < 40; ++game) {
        manager.StartGame(0);
        seen.insert(manager.TurnPlayers()[Computer].gamePlayer->color);
        // StartGame does nothing while a game runs, so without this each later round would read
        // the first game's colour again.
        manager.AbandonGame();
    }
    EXPECT_EQ(seen,
              (std::set{RoomPlayerColor::Yellow, RoomPlayerColor::Blue, RoomPlayerColor::Red}));
}

TEST_F(OfflineGameManagerTest, TheSelectorStopsAtBothEdges) {
    manager.StartGame(1);
    manager.MoveLeft();
    EXPECT_EQ(SelectorColumn(), 0);
    // Nine moves reach column 9 from column 0; the other three must have no effect.
    for (int i = 0; i < 12; ++i) manager.MoveRight();
    EXPECT_EQ(SelectorColumn(), 9);
    EXPECT_EQ(manager.BallSelector()->GetElement().Parent(),
              &scene.gridSystem->GetGrid(0, 9)->GetElement());
}

TEST_F(OfflineGameManagerTest, ADropIsRefusedWhileFallingOverAUsedBallAndOnTheComputersTurn) {
    manager.StartGame(0);
    OpenTheField();
    manager.StartFallBall();
    ASSERT_TRUE(HumanMoving());
    manager.MoveRight();  // moving is allowed while the own ball falls
    // The selector is now over column 1, whose ball is unused, so only the fall still in progress
    // can be the reason for the refusal.
    manager.StartFallBall();
    EXPECT_FALSE(Ball(Human, 1)->isMoved);
    manager.MoveLeft();
    // Nine columns at 0.1 s each keep the computer's turn going long enough to try the controls
    // during it.
    KeepOnly(Computer, 9);  // a long slide from column 0
    ASSERT_TRUE(RunUntil([&] { return IsTurnOf(Computer); }));

    // The slide takes its first step as the turn begins, so this is column 1 and not 0. The
    // human's ball there is unused, which lets the check after the refused drop tell a refusal
    // from a ball spent earlier.
    const int before = SelectorColumn();
    manager.MoveRight();
    EXPECT_EQ(SelectorColumn(), before);
    manager.MoveLeft();
    EXPECT_EQ(SelectorColumn(), before);
    manager.StartFallBall();
    EXPECT_FALSE(Ball(Human, before)->isMoved);
    EXPECT_FALSE(HumanMoving());

    // Waits for the computer's ball to finish as well, so the next refusal can come only from the
    // used ball.
    ASSERT_TRUE(RunUntil([&] { return IsTurnOf(Human) && !HumanMoving(); }));
    MoveSelectorTo(0);  // the used ball
    manager.StartFallBall();
    EXPECT_FALSE(HumanMoving());
}

// The computer's slide from the column where the human's ball fell to its
// only available ball: one column per 0.1 s, the drop right after the last wait.
TEST_F(OfflineGameManagerTest, TheComputerSlidesColumnByColumnAndDropsAfterTheLastWait) {
    struct Case {
        int start;
        int target;
    };
    // A slide to the right, one to the left, and no slide at all.
    for (const Case& c : {Case{0, 7}, Case{9, 2}, Case{4, 4}}) {
        SCOPED_TRACE(std::to_string(c.start) + " -> " + std::to_string(c.target));
        manager.StartGame(3);
        OpenTheField();
        KeepOnly(Computer, c.target);
        MoveSelectorTo(c.start);
        manager.StartFallBall();
        ASSERT_TRUE(RunUntil([&] { return IsTurnOf(Computer); }));
        const double turnStart = client.world.Time();

        std::vector<std::pair<int, double>> visits;
        double dropTime = -1.0;
        auto target = Ball(Computer, c.target);
        // At most 200 frames of 10 ms, or 2 s, while the longest slide here takes 0.7 s. The
        // column is read before the drop is tested, so a column reached in the same frame as the
        // drop is still recorded.
        for (int frame = 0; frame < 200 && dropTime < 0.0; ++frame) {
            const int column = SelectorColumn();
            if (visits.empty() || visits.back().first != column)
                visits.emplace_back(column, client.world.Time() - turnStart);
            if (target->isMoved)
                dropTime = client.world.Time() - turnStart;
            else
                client.Step();
        }
        const int steps = std::abs(c.target - c.start);
        // The start column is left in the frame the turn begins and is not seen, so 0 to 7 gives
        // the seven visits 1 to 7. Without a slide the start column itself is the single visit.
        ASSERT_EQ(static_cast<int>(visits.size()), std::max(steps, 1));
        for (int k = 0; k < steps; ++k) {
            // From 9 to 2, k = 0 gives 8 at 0.0 s and k = 6 gives 2 at 0.6 s; the drop follows at
            // 0.7 s.
            const int column = c.start + (c.target > c.start ? k + 1 : -(k + 1));
            EXPECT_EQ(visits[static_cast<std::size_t>(k)].first, column);
            EXPECT_NEAR(visits[static_cast<std::size_t>(k)].second, 0.1 * k, 1e-6);
        }
        EXPECT_NEAR(dropTime, 0.1 * steps, 1e-6);
        manager.AbandonGame();
        // Lets the abandoned game's objects go before the next case builds its board.
        client.Step();
    }
}

TEST_F(OfflineGameManagerTest, APlayerWithoutBallsIsSkippedAtEveryTurnChange) {
    manager.StartGame(0);
    OpenTheField();
    // The drop that follows spends the human's last ball, so each later turn change has to pass
    // over the human.
    KeepOnly(Human, 0);
    manager.StartFallBall();
    const std::string computerName(ColorName(manager.TurnPlayers()[Computer].gamePlayer->color));
    for (int drop = 0; drop < 3; ++drop) {
        ASSERT_TRUE(RunUntil([&] { return IsTurnOf(Computer); }));
        EXPECT_EQ(page.currentPlayerText->text, computerName);
        const std::int32_t turn = manager.Turn();
        // Waits on the turn number, because the player to move is the computer both before and
        // after the change.
        ASSERT_TRUE(RunUntil([&] { return manager.Turn() != turn; }));
        EXPECT_TRUE(IsTurnOf(Computer));
        EXPECT_EQ(manager.Turn(), turn + 2);  // the human's turn passed at once
    }
}

TEST_F(OfflineGameManagerTest, AStuckBallIsStillAvailableOnTheFirstTurnAndRestsAtOnce) {
    manager.StartGame(0);
    // Blocks the cell right below the waiting ball. It is set after StartGame, and no frame is
    // stepped before the checks, so the rest and the turn change have to happen within
    // StartFallBall itself.
    manager.GridInfos()(2, 0).isObstacleObject = true;
    manager.StartFallBall();
    auto ball = Ball(Human, 0);
    EXPECT_EQ(ball->GetPosses(), Vec2(1.0f, 0.0f));
    EXPECT_EQ(ball->GetScore(), 0);
    EXPECT_TRUE(manager.GridInfos()(1, 0).playerIsHere);
    EXPECT_TRUE(IsTurnOf(Computer));
}

TEST_F(OfflineGameManagerTest, ScoresAreShownWhenTheBallRestsNotDuringTheFall) {
    manager.StartGame(0);
    OpenTheField();
    KeepOnly(Computer, 0);
    manager.StartFallBall();
    // Stops in mid-fall: the player's score has grown, but the text still shows the old one.
    client.Step(0.35);
    EXPECT_GT(manager.TurnPlayers()[Human].gamePlayer->score, 0);
    EXPECT_EQ(page.playerScoresText[0]->text, "0");
    ASSERT_TRUE(RunUntil([&] { return IsTurnOf(Computer); }));
    // Twelve open cells, rows 2 to 13, at 10 points each.
    EXPECT_EQ(page.playerScoresText[0]->text, "120");
    EXPECT_EQ(Ball(Human, 0)->scoreText->text, "120");
}

TEST_F(OfflineGameManagerTest, StartingAgainWhileAGameRunsChangesNothing) {
    manager.StartGame(0);
    // A list of its own, taken before the second call, to compare the board with afterwards.
    const GridList cells = manager.Grids();
    manager.StartGame(1);
    EXPECT_EQ(manager.Grids(), cells);
    EXPECT_EQ(manager.TurnPlayers().size(), 2u);
    EXPECT_EQ(manager.ColorValue(), 0);
    EXPECT_EQ(scene.gridSystem->gridParent->Children().size(), 140u);
}

TEST_F(OfflineGameManagerTest, LeavingThePageAbandonsTheGameAndTheNextStartsFresh) {
    manager.StartGame(0);
    OpenTheField();
    const GridList oldCells = manager.Grids();
    // A weak reference, so that the test does not keep the ball alive and can see it destroyed.
    auto fallingBall = Ball(Human, 0)->GetElement().GetComponentWeak<OfflinePlayerBall>();
    manager.StartFallBall();
    client.Step(0.15);
    scene.page->SetShown(false);
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_TRUE(manager.TurnPlayers().empty());
    EXPECT_EQ(manager.CurrentTurnPlayer(), nullptr);
    // No routine of the interrupted fall may remain, or it would go on working on a board that is
    // gone.
    EXPECT_EQ(client.world.Routines().LiveCount(), 0u);
    EXPECT_FALSE(scene.popup->IsShownSelf());
    client.Step();
    EXPECT_TRUE(fallingBall.expired());
    EXPECT_TRUE(scene.gridSystem->gridParent->Children().empty());

    scene.page->SetShown(true);
    manager.StartGame(0);
    ASSERT_EQ(manager.Grids().size(), 140u);
    EXPECT_NE(manager.Grids(), oldCells) << "a board drawn anew";
    EXPECT_EQ(scene.gridSystem->gridParent->Children().size(), 140u);
    manager.StartFallBall();
    // The new board is not opened, so a blocked cell under column 0 can make the ball rest at once
    // and pass the turn; both outcomes are valid.
    EXPECT_TRUE(HumanMoving() || IsTurnOf(Computer));
}

// The human plays the first available ball each turn through the controls'
// entry points; the computer plays itself. Then the result, and a second game.
TEST_F(OfflineGameManagerTest, AWholeGameEndsWithTheResultAndTheNextOneStartsOnAFreshBoard) {
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        manager.StartGame(1);
        ASSERT_TRUE(manager.IsRunning());
        const GridList firstBoard = manager.Grids();
        // Keeps the players beyond the end of the game, when TurnPlayers is empty, to read their
        // final scores.
        const OfflineGamePlayers players = manager.LastPlayers();
        int humanDrops = 0;
        const bool ended = RunUntil(
            [&] {
                // Has to come first: IsTurnOf indexes the player list, which is empty once the
                // game is over.
                if (!manager.IsRunning()) return true;
                if (IsTurnOf(Human) && !HumanMoving()) {
                    for (int c = 0; c < 10; ++c) {
                        if (!Ball(Human, c)->isMoved) {
                            MoveSelectorTo(c);
                            manager.StartFallBall();
                            ++humanDrops;
                            // One drop per check; the next ball is chosen only when the human is
                            // to move again.
                            break;
                        }
                    }
                }
                return false;
            },
            120.0);
        ASSERT_TRUE(ended);
        EXPECT_GT(humanDrops, 0);
        // Fewer than ten are possible, since balls in closed columns are used up without being
        // dropped.
        EXPECT_LE(humanDrops, 10);

        ASSERT_EQ(players.size(), 2u);
        EXPECT_EQ(manager.LastPlayers(), players);
        // At the end the totals move to previousScore and the running scores return to 0.
        const std::int32_t human = players[0]->previousScore;
        const std::int32_t computer = players[1]->previousScore;
        EXPECT_EQ(players[0]->score, 0);
        EXPECT_EQ(players[1]->score, 0);
        EXPECT_EQ(page.playerScoresText[0]->text,
                  std::to_string(human));  // the last running totals
        EXPECT_TRUE(scene.popup->IsShownSelf());
        EXPECT_EQ(page.finishGamePopup.playerScoresText[0]->text, std::to_string(human));
        EXPECT_EQ(page.finishGamePopup.playerScoresText[1]->text, std::to_string(computer));
        EXPECT_EQ(page.finishGamePopup.winnerText->text,
                  human == computer ? "DRAW" : (human > computer ? "YOU WIN" : "YOU LOSE"));

        EXPECT_TRUE(manager.Grids().empty());
        EXPECT_TRUE(manager.PortalPositions().empty());
        EXPECT_TRUE(manager.TurnPlayers().empty());
        EXPECT_EQ(manager.Turn(), 0);
        EXPECT_EQ(manager.BallSelector(), nullptr);
        client.Step();
        EXPECT_TRUE(scene.gridSystem->gridParent->Children().empty());
        EXPECT_EQ(scene.gridSystem->GetElement().Children().size(), 1u);  // only the container

        manager.StartGame(1);
        EXPECT_NE(manager.Grids(), firstBoard) << "a board drawn anew";
        for (const GridInfo& cell : manager.Grids()) EXPECT_FALSE(cell.playerIsHere);
        EXPECT_EQ(manager.Grids().size(), 140u);
        EXPECT_EQ(scene.gridSystem->gridParent->Children().size(), 140u);
        manager.AbandonGame();
        client.Step();
        // Hidden again so that the popup check in the second round proves a new showing.
        scene.popup->SetShown(false);
    }
}

}  // namespace
}  // namespace ballfall
