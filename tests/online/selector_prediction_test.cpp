// The turn player's own selector moves show at once on its client and are
// settled by the server's positions.
#include <gtest/gtest.h>

#include "online_game_fixture.h"

namespace ballfall::test {
namespace {

const std::vector<std::string> Board = {
    "SSSSSS",
    "......",
    "......",
    "......",
};

class SelectorPredictionTest : public ::testing::Test {
protected:
    void SetUp() override { game.BeginAndStart(); }

    PlayerBallSelector& Copy() { return *game.CopyOn(0, game.selector); }
    // The cell client 0 shows its selector in.
    const engine::ui::Element* Shown() { return ParentOf(Copy().View()); }
    const engine::ui::Element* Cell(std::int32_t column) { return game.screens[0].Cell(0, column); }
    // Client 0 predicts a move to `column`, and sends it when `send`.
    void Move(std::int32_t column, bool send = true) {
        engine::World::Scope scope(game.h.clients[0]->world);
        Copy().Predict(Vec2(0.0f, static_cast<float>(column)));
        if (send) game.LocalPlayer(0).MoveSelector(0, column);
    }

    OnlineGame game{Board};
};

TEST_F(SelectorPredictionTest, MovesShowAtOnceAndTheServerConfirmsThem) {
    ASSERT_EQ(Shown(), Cell(0));
    Move(1);
    Move(2);
    EXPECT_EQ(Shown(), Cell(2));  // before the server has seen either
    EXPECT_TRUE(Copy().HasPredictions());
    game.Round();
    EXPECT_FALSE(Copy().HasPredictions());
    EXPECT_EQ(Shown(), Cell(2));
    EXPECT_EQ(Copy().posses.Get(), Vec2(0, 2));
}

TEST_F(SelectorPredictionTest, TheServersOtherPositionCorrectsThePrediction) {
    Move(3, false);
    EXPECT_EQ(Shown(), Cell(3));
    {
        engine::World::Scope scope(game.h.server->world);
        game.selector->posses = Vec2(0, 5);
    }
    game.Round();
    EXPECT_FALSE(Copy().HasPredictions());
    EXPECT_EQ(Shown(), Cell(5));
}

TEST_F(SelectorPredictionTest, AnUnansweredPredictionFallsBackToTheServersPosition) {
    Move(4, false);
    EXPECT_EQ(Shown(), Cell(4));
    engine::World& client = game.h.clients[0]->world;
    game.h.clients[0]->clock.Advance(PlayerBallSelector::PredictionTimeoutSeconds);
    game.Round();
    engine::World::Scope scope(client);
    Copy().ExpirePredictions();
    EXPECT_FALSE(Copy().HasPredictions());
    EXPECT_EQ(Shown(), Cell(0));
}

// The turn passes (a new tint): predictions of the last turn are dropped.
TEST_F(SelectorPredictionTest, ANewTurnDropsPredictions) {
    Move(5, false);
    engine::World::Scope scope(game.h.clients[0]->world);
    Copy().SetPlayerColor(3);
    Copy().SetPlayerColor(0);
    EXPECT_FALSE(Copy().HasPredictions());
    EXPECT_EQ(Shown(), Cell(0));
}

}  // namespace
}  // namespace ballfall::test
