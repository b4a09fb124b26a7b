// The offline game's computer opponent above Easy: Normal's choice, Hard's
// search off the frame, and what becomes of an answer that comes too late.
// (Easy, the random choice, is covered with the match flow.)
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "offline/offline_game_manager.h"
#include "offline_game_fixture.h"

namespace ballfall {
namespace {

class ComputerLevelsTest : public test::OfflineGameFixture {
protected:
    std::vector<std::shared_ptr<SearchJob>> jobs;

    void KeepJobs() {
        manager.searchRunner = [this](std::shared_ptr<SearchJob> job) {
            jobs.push_back(std::move(job));
        };
    }
    // Rows 2..13 open, then an obstacle row at `row` in every column but `deep`.
    void ShapeTheField(int row, int deep) {
        OpenTheField();
        GridArray& cells = manager.GridInfos();
        for (std::int32_t c = 0; c < cells.Columns(); ++c)
            cells(row, c).isObstacleObject = c != deep;
    }
    // The human drops column 0 and the turn passes to the computer.
    void HumanDropsFirst() {
        manager.StartFallBall();
        ASSERT_TRUE(RunUntil([&] { return IsTurnOf(Computer); }));
    }
    // Game `game` against Hard, column 6 the only deep one: after the human's
    // first drop Hard's search is out, its job kept and not yet run.
    void HardSearchOut(int game) {
        manager.SetComputerLevel(ComputerLevel::Hard);
        KeepJobs();
        manager.StartGame(game);
        ShapeTheField(5, 6);
        ASSERT_NO_FATAL_FAILURE(HumanDropsFirst());
        ASSERT_EQ(jobs.size(), 1u);
    }
};

TEST_F(ComputerLevelsTest, NormalWalksToTheDropThatScoresMostNow) {
    manager.SetComputerLevel(ComputerLevel::Normal);
    for (int deep : {7, 2}) {
        manager.StartGame(1);
        ShapeTheField(5, deep);
        HumanDropsFirst();
        ASSERT_TRUE(RunUntil([&] { return Ball(Computer, deep)->isMoved; }));
        EXPECT_EQ(SelectorColumn(), deep);
        for (int c = 0; c < 10; ++c) {
            if (c != deep) {
                EXPECT_FALSE(Ball(Computer, c)->isMoved) << c;
            }
        }
        manager.AbandonGame();
        client.Step();
    }
}

TEST_F(ComputerLevelsTest, HardThinksOffTheFrameThenWalksTheSelectorAtTheUsualPace) {
    ASSERT_NO_FATAL_FAILURE(HardSearchOut(2));
    EXPECT_TRUE(manager.SearchPending());
    // Frames go on while the answer is out; nothing moves.
    for (int i = 0; i < 20; ++i) client.Step();
    EXPECT_EQ(SelectorColumn(), 0);
    EXPECT_TRUE(IsTurnOf(Computer));

    jobs[0]->Run();
    ASSERT_EQ(jobs[0]->Result().column, 6);
    client.Step();  // the answer is taken up within a frame
    EXPECT_FALSE(manager.SearchPending());
    EXPECT_EQ(SelectorColumn(), 1);  // the walk's first step
    const double walkStart = client.world.Time();
    ASSERT_TRUE(RunUntil([&] { return Ball(Computer, 6)->isMoved; }));
    // Six steps of 0.1 s each, the drop right after the last wait.
    EXPECT_NEAR(client.world.Time() - walkStart, 0.6, 0.011);
}

TEST_F(ComputerLevelsTest, AGameLeftMidSearchDropsTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(HardSearchOut(0));
    scene.page->SetShown(false);  // leaving the page abandons the game
    client.Step();
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_FALSE(manager.SearchPending());

    // A new game, the human to move, when the old answer arrives.
    scene.page->SetShown(true);
    manager.StartGame(0);
    jobs[0]->Run();
    for (int i = 0; i < 50; ++i) client.Step();
    EXPECT_TRUE(IsTurnOf(Human));
    EXPECT_EQ(SelectorColumn(), 0);
    for (int c = 0; c < 10; ++c) EXPECT_FALSE(Ball(Computer, c)->isMoved) << c;
}

TEST_F(ComputerLevelsTest, HardPlaysAWholeGameOnItsOwnThreads) {
    manager.SetComputerLevel(ComputerLevel::Hard);
    manager.searchLimits.budget = std::chrono::milliseconds(5);
    manager.StartGame(3);
    // The human always drops the lowest-numbered ball it can; the answers
    // come from other threads, so frames are stepped until the game is over.
    bool over = false;
    for (int frame = 0; frame < 2000000 && !over; ++frame) {
        if (IsTurnOf(Human) &&
            manager.TurnPlayers()[Human].moveStatus == OfflineGameManager::MoveStatus::Waiting) {
            for (int c = 0; c < 10; ++c) {
                if (!Ball(Human, c)->isMoved) {
                    MoveSelectorTo(c);
                    manager.StartFallBall();
                    break;
                }
            }
        }
        client.Step();
        if (manager.SearchPending()) std::this_thread::yield();
        over = !manager.IsRunning();
    }
    ASSERT_TRUE(over);
    EXPECT_EQ(manager.LastPlayers().size(), 2u);
}

TEST_F(ComputerLevelsTest, AManagerGoingAwayMidSearchEndsItsThread) {
    manager.SetComputerLevel(ComputerLevel::Hard);
    manager.searchLimits.budget = std::chrono::seconds(60);
    manager.StartGame(1);
    HumanDropsFirst();
    ASSERT_TRUE(manager.SearchPending());
    // The page and its manager go; the search is told to stop and joined.
    scene.page->Remove();
    client.Step();
    SUCCEED();
}

}  // namespace
}  // namespace ballfall
