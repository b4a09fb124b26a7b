// A fall on the wire: one message with its whole course at the drop, played
// by each client at the rules' pace, and the ball's fields settling when it
// rests. A server and two clients over the in-memory transport, manual clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "online_game_fixture.h"
#include "views/grid.h"

namespace ballfall::test {
namespace {

using engine::MessageKind;
using engine::testing::LoggedMessage;

// Column 0's ball is turned aside by (2, 0) into column 1 and falls to the
// bottom: Aside, Down, Down, Down, Rest (40 points, 0.5 s). Column 2's ball
// goes through the portal (2, 2) to (4, 0) and falls one row more.
const std::vector<std::string> Board = {
    "SSS",  //
    "...",  //
    ">.O",  //
    "...",  //
    "O..",  //
    "...",  //
};
const std::vector<Vec2> Portals = {Vec2(2, 2), Vec2(4, 0)};

engine::NetId NetIdOf(const LoggedMessage& message) {
    engine::NetId id = 0;
    std::memcpy(&id, message.bytes.data() + 5, sizeof id);
    return id;
}
std::uint32_t CallIdOf(const LoggedMessage& message) {
    std::uint32_t id = 0;
    std::memcpy(&id, message.bytes.data() + 10, sizeof id);
    return id;
}

class BallFallTest : public ::testing::Test {
protected:
    OnlineGame game{Board, Portals};

    void SetUp() override {
        game.BeginAndStart();
        game.h.packets.recording = true;
    }
    void DropFrom(std::size_t c, std::int32_t column) {
        engine::World::Scope scope(game.h.clients[c]->world);
        game.LocalPlayer(c).MoveSelector(0, column);
        game.LocalPlayer(c).FallBall();
    }
    OfflinePlayerBall* ViewOn(std::size_t c, const PlayerBall* ball) {
        PlayerBall* copy = game.CopyOn(c, ball);
        return copy != nullptr ? copy->View() : nullptr;
    }
    // Messages the server sent client connection `to` (1 or 2) of `kind`
    // about object `id`; for calls, only those with `callName`.
    std::size_t CountTo(engine::ConnectionId to, MessageKind kind, engine::NetId id,
                        const char* callName = nullptr) {
        const std::uint32_t callId =
            callName ? engine::testing::CallIdOf(game.ServerGamePlayer(0), callName) : 0;
        std::size_t count = 0;
        for (const LoggedMessage& m : game.h.packets.Messages()) {
            if (m.toServer || m.connection != to || m.Kind() != kind) continue;
            if (id != 0 && NetIdOf(m) != id) continue;
            if (callName != nullptr && CallIdOf(m) != callId) continue;
            ++count;
        }
        return count;
    }
    std::size_t CommandsFrom(engine::ConnectionId from) {
        std::size_t count = 0;
        for (const LoggedMessage& m : game.h.packets.Messages())
            count += m.toServer && m.connection == from ? 1 : 0;
        return count;
    }
};

TEST_F(BallFallTest, AFallIsOneMessageAndTheBallsFieldsChangeOnlyAtTheDropAndTheRest) {
    PlayerBall* ball = game.balls[0][0];
    DropFrom(0, 0);
    game.Round();
    ASSERT_TRUE(game.RunUntil([&] { return game.Settled(); }));
    game.Round();

    const engine::NetId ballId = ball->Object().GetNetId();
    for (engine::ConnectionId to : {1u, 2u}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(CountTo(to, MessageKind::Call, 0, "TargetBallFall"), 1u);
        EXPECT_EQ(CountTo(to, MessageKind::Call, 0, "SyncGrids"), 0u) << "no whole board";
        // isMoved at the drop; the resting cell, the score and the hand-over at the rest.
        EXPECT_EQ(CountTo(to, MessageKind::State, ballId), 2u);
        EXPECT_EQ(CountTo(to, MessageKind::Call, 0, "TurnChange"), 1u);
        EXPECT_EQ(CountTo(to, MessageKind::Call, 0, "TargetSetPlayerColor"), 0u);
    }
    EXPECT_EQ(CommandsFrom(1), 2u) << "the selector press and the drop; no questions";
    EXPECT_EQ(CommandsFrom(2), 0u);

    EXPECT_EQ(ball->posses.Get(), Vec2(5, 1));
    EXPECT_EQ(ball->score.Get(), 40);
    EXPECT_EQ(game.ServerGamePlayer(0).score.Get(), 40);
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        PlayerBall* copy = game.CopyOn(c, ball);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->posses.Get(), Vec2(5, 1));
        EXPECT_EQ(copy->score.Get(), 40);
        EXPECT_FALSE(copy->IsFalling());
        ASSERT_NE(copy->View(), nullptr);
        EXPECT_EQ(copy->View()->GetPosses(), Vec2(5, 1));
        EXPECT_EQ(copy->View()->scoreText->text, "40");
        EXPECT_EQ(ParentOf(copy->View()), game.screens[c].Cell(5, 1));
        // The board view took the flip from the course.
        EXPECT_EQ(game.screens[c].board->GetGrid(2, 0)->GetRotate(), Rotates::Left);
        // The turn change named the next player and brought the score line.
        EXPECT_EQ(game.screens[c].currentPlayerTexts.back(), "Red");
        EXPECT_EQ(game.screens[c].scoreLines.back(), (std::vector<std::int32_t>{40, 0}));
    }
}

TEST_F(BallFallTest, EachClientPlaysTheCourseAtTheRulesPace) {
    PlayerBall* ball = game.balls[0][0];
    DropFrom(0, 0);
    game.Round();
    // The drop's round: the first move (aside) is shown at once, its rotate cell flipped.
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_NE(ViewOn(c, ball), nullptr);
        EXPECT_EQ(ViewOn(c, ball)->GetPosses(), Vec2(1, 1)) << c;
        EXPECT_EQ(game.screens[c].board->GetGrid(2, 0)->GetRotate(), Rotates::Left) << c;
    }
    // When the view enters each next cell, on client 1's clock.
    engine::World& world = game.h.clients[1]->world;
    const double start = world.Time();
    std::vector<double> entered;
    std::vector<Vec2> cells;
    Vec2 last = ViewOn(1, ball)->GetPosses();
    for (int i = 0; i < 100 && cells.size() < 3; ++i) {
        game.Round();
        const Vec2 now = ViewOn(1, ball)->GetPosses();
        if (!(now == last)) {
            entered.push_back(world.Time() - start);
            cells.push_back(now);
            last = now;
        }
    }
    ASSERT_EQ(cells, (std::vector<Vec2>{Vec2(2, 1), Vec2(3, 1), Vec2(4, 1)}));
    // A round is 0.02 s of every clock: each move is shown within one round of its time.
    for (std::size_t k = 0; k < entered.size(); ++k) {
        EXPECT_NEAR(entered[k], 0.1 * static_cast<double>(k + 1), 0.021) << k;
    }
    EXPECT_EQ(ViewOn(1, ball)->scoreText->text, "30") << "the label follows the course";
    EXPECT_EQ(ball->score.Get(), 0) << "the field waits for the rest";
}

TEST_F(BallFallTest, APortalJumpIsPlayedFrameByFrameFromTheCourse) {
    // The host's turn: its column 2 ball goes through the portal.
    PlayerBall* ball = game.balls[0][2];
    DropFrom(0, 2);
    game.Round();
    std::vector<float> sizes;
    bool exitBeforeGrown = false;
    for (int i = 0; i < 100 && !game.Settled(); ++i) {
        game.Round();
        OfflinePlayerBall* view = ViewOn(0, ball);
        ASSERT_NE(view, nullptr);
        sizes.push_back(view->GetSize().x);
        if (view->GetPosses() == Vec2(4, 0) && view->GetSize().x < 1.0f) exitBeforeGrown = true;
    }
    game.Round();
    EXPECT_LE(*std::min_element(sizes.begin(), sizes.end()), 0.2f)
        << "it shrank (a round is two frames)";
    EXPECT_TRUE(exitBeforeGrown) << "it grows back on the exit";
    EXPECT_EQ(ViewOn(0, ball)->GetSize(), Vec3::One());
    EXPECT_EQ(ViewOn(0, ball)->GetPosses(), Vec2(5, 0));
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_FALSE(game.screens[c].board->GetGrid(2, 2)->GetIsPortalObject()) << c;
        EXPECT_FALSE(game.screens[c].board->GetGrid(4, 0)->GetIsPortalObject()) << c;
    }
    EXPECT_EQ(ball->size.Get(), Vec3::One());
    EXPECT_EQ(ball->posses.Get(), Vec2(5, 0));
}

TEST_F(BallFallTest, AClientBehindShowsTheRestAtOnceWhenTheFieldsArrive) {
    PlayerBall* ball = game.balls[0][0];
    const FallCourse course =
        WorkOutFallCourse(game.turnManager->gridInfos, game.room->portalPositions, Vec2(1, 0), 0);
    engine::World::Scope scope(game.h.clients[1]->world);
    PlayerBall* copy = game.CopyOn(1, ball);
    ASSERT_NE(copy, nullptr);
    copy->PlayFall(course, 0.0f);
    ASSERT_TRUE(copy->IsFalling());
    EXPECT_EQ(copy->View()->GetPosses(), Vec2(1, 1));
    // The resting cell arrives while the course has just begun.
    copy->OnPoseChange(Vec2(1, 0), Vec2(5, 1));
    EXPECT_FALSE(copy->IsFalling());
    EXPECT_EQ(copy->View()->GetPosses(), Vec2(5, 1));
    EXPECT_EQ(copy->View()->scoreText->text, "40");
    EXPECT_TRUE(game.screens[1].board->GetGrid(5, 1) != nullptr);
}

// The turn changes in the server step in which the server's fall rests: each
// of its waits starts at the step in which the last one passed, so at a
// server stepping every 27 ms (off the moves' 0.1 s and the jump's 0.21 s)
// the lateness of every wait adds up. Pinned to the microsecond of the
// server's clock from the drop's step.
struct TurnTiming {
    const char* name;
    std::int32_t column;
    engine::Micros afterDrop;
};
void PrintTo(const TurnTiming& timing, std::ostream* out) { *out << timing.name; }

class BallFallTurnTimingTest : public ::testing::TestWithParam<TurnTiming> {};

TEST_P(BallFallTurnTimingTest, TheTurnChangesInTheStepTheFallRests) {
    OnlineGame game{Board, Portals};
    game.BeginAndStart();
    engine::World& server = game.h.server->world;
    auto serverStep = [&] {
        // 20 ms with every round, 7 ms more here: the server's steps are 27 ms apart.
        game.h.server->clock.Advance(0.007);
        game.Round();
    };
    {
        engine::World::Scope scope(game.h.clients[0]->world);
        game.LocalPlayer(0).MoveSelector(0, GetParam().column);
        game.LocalPlayer(0).FallBall();
    }
    const GamePlayer* host = game.turnManager->GetTurnPlayer();
    std::optional<engine::Micros> dropped;
    std::optional<engine::Micros> changed;
    for (int i = 0; i < 200 && !changed; ++i) {
        serverStep();
        const engine::Micros now = engine::SecondsToMicros(server.Time());
        if (!dropped && game.balls[0][static_cast<std::size_t>(GetParam().column)]->isMoved)
            dropped = now;
        if (dropped && game.turnManager->GetTurnPlayer() != host) changed = now;
    }
    ASSERT_TRUE(dropped && changed);
    EXPECT_EQ(*changed - *dropped, GetParam().afterDrop);
}

INSTANTIATE_TEST_SUITE_P(Falls, BallFallTurnTimingTest,
                         // Five moves of 0.1 s, each ending at the first step
                         // after it: 108, 216, 324, 432, 540 ms (at the moves' own
                         // pace it would be the step after 500 ms, 513 ms). The
                         // jump's 0.21 s ends at 216 ms, then 324, 432.
                         ::testing::Values(TurnTiming{"AsideAndDown", 0, 540'000},
                                           TurnTiming{"ThroughAPortal", 2, 432'000}),
                         [](const ::testing::TestParamInfo<TurnTiming>& timing) {
                             return std::string(timing.param.name);
                         });

}  // namespace
}  // namespace ballfall::test
