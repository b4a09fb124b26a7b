/*
 * Checks how balls and the selector replicate from the server to the clients and how their views
 * react. The fixture holds a running game; several tests change the server's objects through
 * OnServer, which then runs a round, and read the clients' copies for the cell, visibility, label
 * or scale of their views. Tests that look at dirty masks stay in the server's world and read a
 * mask before a step clears it. The wire test needs no game and compares bytes, while the removal
 * test builds a new game for each order of events.
 */
#include "online/player_ball.h"

#include <gtest/gtest.h>

#include "online/player_ball_selector.h"
#include "online_game_fixture.h"

namespace ballfall::test {
namespace {

// A started game on a 4 x 3 board; the first player has the turn.
class PlayerBallTest : public ::testing::Test {
protected:
    void SetUp() override { game.BeginAndStart(); }

    // Runs `change` on the server, then lets it reach the clients.
    template <class Change>
    void OnServer(Change change) {
        {
            engine::World::Scope scope(game.h.server->world);
            change();
        }
        game.Round();
    }
    PlayerBall& ServerBall(std::size_t player, std::size_t column) {
        return *game.balls[player][column];
    }
    // The client's replica of a server ball. It is dereferenced unchecked, so the ball must still
    // exist on that client.
    PlayerBall& Copy(std::size_t client, std::size_t player, std::size_t column) {
        return *game.CopyOn(client, game.balls[player][column]);
    }
    // The qualifier is needed: inside the class the unqualified name finds this member, which
    // takes a ball and not its view.
    static bool Shown(const PlayerBall& ball) { return test::Shown(*ball.View()); }
    static std::string Label(const PlayerBall& ball) { return ball.View()->scoreText->text; }

    OnlineGame game{OpenBoard};
};

TEST_F(PlayerBallTest, ReplicatedFieldsHaveTheirBitsInDeclarationOrder) {
    engine::World::Scope scope(game.h.server->world);
    PlayerBall& ball = ServerBall(1, 2);
    struct Case {
        const char* field;
        std::function<void()> change;
        std::uint64_t bit;
    };
    // Each value differs from the one the field holds, since an equal assignment marks nothing.
    // The changes are stored as callables so that each runs only after the masks are seen to be
    // clear.
    const Case cases[] = {
        {"isMoved", [&] { ball.isMoved = true; }, 1},
        {"posses", [&] { ball.posses = Vec2(3, 2); }, 2},
        {"activeStatus", [&] { ball.activeStatus = true; }, 4},
        {"score", [&] { ball.score = 10; }, 8},
        {"size", [&] { ball.size = Vec3(0.5f, 0.5f, 0.5f); }, 16},
        {"selector posses", [&] { game.selector->posses = Vec2(0, 1); }, 1},
    };
    for (const Case& c : cases) {
        game.h.server->world.Step();  // flushes the changes so far
        ASSERT_EQ(ball.DirtyMask() | game.selector->DirtyMask(), 0u);
        c.change();
        // The masks are combined, so a change that also marked another field of the ball would
        // show as an extra bit. Bit 1 is isMoved on a ball and posses on the selector, as each
        // object numbers its own fields.
        EXPECT_EQ(ball.DirtyMask() | game.selector->DirtyMask(), c.bit) << c.field;
    }
}

TEST(PlayerBallWireTest, FullAndDeltaFormsInFieldOrder) {
    PlayerBall ball;
    ball.isMoved = true;
    ball.posses = Vec2(1, 2);
    ball.score = 30;
    engine::NetWriter expected;
    expected.WriteBool(true);
    expected.WriteFloat(1);
    expected.WriteFloat(2);
    expected.WriteBool(false);
    expected.WriteInt32(30);
    // The size was not set, so its default of one is expected on all three axes: a full state
    // carries untouched fields too.
    for (int i = 0; i < 3; ++i) expected.WriteFloat(1);
    engine::NetWriter full;
    ball.WriteFullState(full);
    EXPECT_EQ(full.Bytes(), expected.Bytes());

    // Dirty: isMoved (1), posses (2), score (8).
    engine::NetWriter delta;
    ball.WriteDeltaState(delta);
    engine::NetWriter expectedDelta;
    // The mask comes first: 1 + 2 + 8 = 11. activeStatus (4) and size (16) were not assigned, so
    // neither their bits nor their values are written.
    expectedDelta.WriteUInt64(1 | 2 | 8);
    expectedDelta.WriteBool(true);
    expectedDelta.WriteFloat(1);
    expectedDelta.WriteFloat(2);
    expectedDelta.WriteInt32(30);
    EXPECT_EQ(delta.Bytes(), expectedDelta.Bytes());

    PlayerBallSelector selector;
    selector.posses = Vec2(0, 9);
    engine::NetWriter selectorFull;
    selector.WriteFullState(selectorFull);
    engine::NetWriter expectedSelector;
    expectedSelector.WriteFloat(0);
    expectedSelector.WriteFloat(9);
    EXPECT_EQ(selectorFull.Bytes(), expectedSelector.Bytes());
}

// Assigning the value a field already holds must leave its dirty bit clear. The ball of player 0
// in column 0 waits at row 1, column 0, and the selector starts at row 0, column 0.
TEST_F(PlayerBallTest, AnEqualValueSendsNothing) {
    engine::World::Scope scope(game.h.server->world);
    ServerBall(0, 0).posses = Vec2(1, 0);
    // The server's field keeps the value the ball was spawned with: the turn
    // travels in TurnChange, and a spawn works the ball's value out.
    EXPECT_TRUE(ServerBall(0, 0).ActiveInFullState()) << "the turn player's ball";
    ServerBall(0, 0).activeStatus = false;
    ServerBall(0, 0).score = 0;
    ServerBall(0, 0).size = Vec3::One();
    game.selector->posses = Vec2(0, 0);
    EXPECT_EQ(ServerBall(0, 0).DirtyMask(), 0u);
    EXPECT_EQ(game.selector->DirtyMask(), 0u);
}

TEST_F(PlayerBallTest, WaitingBallsShowOnlyForTheTurnPlayerAndFallenOnesAlways) {
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(Shown(Copy(c, 0, 1))) << "turn player's waiting ball";
        EXPECT_FALSE(Shown(Copy(c, 1, 1))) << "the other player's waiting ball";
    }
    // Moved below the waiting row without a change of activeStatus: only moved.
    OnServer([&] { ServerBall(1, 1).posses = Vec2(2, 1); });
    EXPECT_EQ(ParentOf(Copy(0, 1, 1).View()), game.screens[0].Cell(2, 1));
    EXPECT_FALSE(Shown(Copy(0, 1, 1))) << "visibility is decided when activeStatus changes";
    // Two rounds are needed: set to true and back within one round, the field would reach the
    // client equal to its old value, and the visibility would not be worked out again.
    OnServer([&] { ServerBall(1, 1).activeStatus = true; });
    OnServer([&] { ServerBall(1, 1).activeStatus = false; });
    EXPECT_TRUE(Shown(Copy(0, 1, 1))) << "below the waiting row";
    // The server's field holds false (the clients had true from TurnChange):
    // a change to true reaches them as no change, then false hides the ball.
    OnServer([&] { ServerBall(0, 2).activeStatus = true; });
    EXPECT_TRUE(Shown(Copy(0, 0, 2))) << "in the waiting row, still the turn player's";
    OnServer([&] { ServerBall(0, 2).activeStatus = false; });
    EXPECT_FALSE(Shown(Copy(0, 0, 2))) << "in the waiting row";
}

TEST_F(PlayerBallTest, ScoreAndSizeChangeTheViewOnly) {
    OnServer([&] { ServerBall(0, 1).score = 30; });
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(Label(Copy(c, 0, 1)), "30");
        EXPECT_EQ(ParentOf(Copy(c, 0, 1).View()), game.screens[c].Cell(1, 1)) << "not moved";
    }
    OnServer([&] { ServerBall(0, 1).size = Vec3(0.5f, 0.5f, 0.5f); });
    EXPECT_EQ(Copy(0, 0, 1).View()->GetElement().placement.scale, Vec3(0.5f, 0.5f, 0.5f));
    // Only the position is sent here. The view's scale returns to one although the size field on
    // the server still holds a half.
    OnServer([&] { ServerBall(0, 1).posses = Vec2(2, 1); });
    EXPECT_EQ(ParentOf(Copy(0, 0, 1).View()), game.screens[0].Cell(2, 1));
    EXPECT_EQ(Copy(0, 0, 1).View()->GetElement().placement.scale, Vec3::One())
        << "re-parenting resets it";
}

TEST_F(PlayerBallTest, PositionsOffTheBoardAreIgnored) {
    // Rows run from 0 to 3 and columns from 0 to 2, so (4, 1) is one row too far and (0, 3) one
    // column too far; (-1, -1) tests the lower bounds.
    const Vec2 offBoard[] = {Vec2(20, 0), Vec2(4, 1), Vec2(0, 3), Vec2(-1, -1)};
    for (const Vec2 position : offBoard) {
        OnServer([&] {
            game.selector->posses = position;
            ServerBall(0, 0).posses = position;
        });
        for (std::size_t c = 0; c < 2; ++c) {
            PlayerBallSelector* selector = game.CopyOn(c, game.selector);
            EXPECT_EQ(ParentOf(selector->View()), game.screens[c].Cell(0, 0))
                << position.x << "," << position.y;
            EXPECT_EQ(ParentOf(Copy(c, 0, 0).View()), game.screens[c].Cell(1, 0));
        }
    }
}

TEST_F(PlayerBallTest, TheSelectorTintsByColourIndex) {
    engine::World::Scope scope(game.h.clients[0]->world);
    PlayerBallSelector* selector = PlayerBallSelector::Singleton();
    ASSERT_EQ(selector, game.CopyOn(0, game.selector));
    // A reference to the live image, so the later reads see what each call did. Index 7 and index
    // -1 must both leave the tint of index 2.
    auto& image = *selector->View()->selectorImage;
    selector->SetPlayerColor(2);
    EXPECT_EQ(image.color, Tints[2]);
    selector->SetPlayerColor(7);  // no tint for it
    selector->SetPlayerColor(-1);
    EXPECT_EQ(image.color, Tints[2]);
}

// Both ends of a game remove a ball's view on a client: the board reset (with
// the cells) and the server's destroy. Whichever comes second finds nothing.
TEST(PlayerBallRemovalTest, TheSecondRemovalOfAViewFindsItGone) {
    for (const bool resetFirst : {true, false}) {
        OnlineGame game(OpenBoard);
        game.BeginAndStart();
        ClientScreen& screen = game.screens[0];
        PlayerBall* copy = game.CopyOn(0, game.balls[0][1]);
        ASSERT_NE(copy->View(), nullptr);
        if (resetFirst) {
            engine::World::Scope scope(game.h.clients[0]->world);
            screen.board->Reset();
        }
        {
            engine::World::Scope scope(game.h.server->world);
            game.h.server->net.Destroy(game.balls[0][1]->Object());
        }
        // Carries the destroy to the client. With the reset first, the copy goes when its view is
        // already gone.
        game.Round();
        if (!resetFirst) {
            EXPECT_TRUE(screen.ShowsBalls()) << "the other balls remain";
            engine::World::Scope scope(game.h.clients[0]->world);
            screen.board->Reset();
        }
        game.Round();
        EXPECT_FALSE(screen.ShowsBalls()) << "reset first " << resetFirst;
    }
}

// The final call has no expectation after it: the test passes if it returns normally with no
// selector to tint.
TEST_F(PlayerBallTest, AGoneSelectorIsNoLongerTheSingleton) {
    OnServer([&] { game.h.server->net.Destroy(game.selector->Object()); });
    game.Round();
    engine::World::Scope scope(game.h.clients[0]->world);
    EXPECT_EQ(PlayerBallSelector::Singleton(), nullptr);
    EXPECT_FALSE(game.screens[0].ShowsSelector());
    game.LocalPlayer(0).TargetSetPlayerColor(1);  // a late answer reaches nothing
}

}  // namespace
}  // namespace ballfall::test
