// A dropped client's way back to its seat, and the time limits of online
// play, with a server and two clients over the in-memory transport.
#include <gtest/gtest.h>

#include "limits_fixture.h"
#include "online/resume_token.h"

namespace ballfall::test {
namespace {

TEST(ResumeTokenTest, TextRoundTripsAndSecretsCompare) {
    const auto token = ResumeToken::Draw();
    ASSERT_TRUE(token);
    const std::string text = token->Text();
    EXPECT_EQ(text.size(), ResumeToken::TextLength);
    const auto back = ResumeToken::Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->seat, token->seat);
    EXPECT_TRUE(back->SecretMatches(*token));
    EXPECT_NE(ResumeToken::Draw()->Text(), text);
    std::string flipped = text;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    EXPECT_FALSE(ResumeToken::Parse(flipped)->SecretMatches(*token));
    for (const std::string& bad :
         {std::string(), text.substr(1), text + "0", std::string(ResumeToken::TextLength, 'G')}) {
        EXPECT_FALSE(ResumeToken::Parse(bad)) << bad;
    }
}

TEST(SeatResumeTest, ADroppedPlayerGetsItsSeatAndGameBack) {
    Limits lobby;
    lobby.StartGame();
    lobby.DropOnce(0);
    lobby.DropOnce(1);
    ASSERT_NE(lobby.AvailableColumn(0), -1);
    engine::NetworkObject* seat = lobby.held[0];
    const engine::NetId seatId = seat->GetNetId();

    lobby.Drop(0);
    EXPECT_TRUE(seat->IsHeld());
    ASSERT_FALSE(lobby.rivalAway[1].empty());
    EXPECT_EQ(lobby.rivalAway[1].back(), 20);
    EXPECT_TRUE(lobby.Resumer(0).IsResuming());

    ASSERT_TRUE(lobby.RunUntil([&] {
        return !lobby.Resumer(0).IsResuming() && lobby.LocalObject(0) != nullptr &&
               lobby.AvailableColumn(0) != -1;
    }));
    // The same player object, for everyone; its room, colour and game.
    EXPECT_EQ(lobby.LocalObject(0)->GetNetId(), seatId);
    EXPECT_FALSE(seat->IsHeld());
    EXPECT_EQ(lobby.LocalGamePlayer(0).color.Get(), RoomPlayerColor::Purple);
    EXPECT_FALSE(lobby.LocalRoomPlayer(0).matchId.Get().empty());
    EXPECT_EQ(lobby.rivalAway[1].back(), 0);
    // Nothing reached the client before the object it is meant for.
    EXPECT_FALSE(lobby.h.clients[0]->LoggedContaining("Refused a message"));
    EXPECT_EQ(lobby.server->counters.seatsResumed, 1u);
    EXPECT_TRUE(lobby.screens[0].board->GetGrid(2, 0) != nullptr);
    // Both players' fallen balls are back on the rebuilt board, shown.
    bool allShown = false;
    EXPECT_EQ(lobby.FallenBallsShown(0, allShown), lobby.FallenBallsShown(1, allShown));
    EXPECT_GE(lobby.FallenBallsShown(0, allShown), 1u);
    EXPECT_TRUE(allShown);
    EXPECT_TRUE(lobby.screens[0].gamePage->IsShownSelf());
    // Its turn: the spawns and the turn change show its own waiting balls only.
    const std::set<std::string> purple{PlayerBallTemplateName(RoomPlayerColor::Purple)};
    EXPECT_EQ(lobby.WaitingBallsShown(0), purple);
    EXPECT_EQ(lobby.WaitingBallsShown(1), purple);

    ASSERT_TRUE(lobby.PlayToTheEnd());
    for (const auto& result : {lobby.screens[0].results.back(), lobby.screens[1].results.back()}) {
        ASSERT_EQ(result.size(), 2u);
        EXPECT_NE(result[0].previousScore, TurnManager::LeftGameScore);
    }
    EXPECT_EQ(lobby.screens[0].results.back(), lobby.screens[1].results.back());
}

// Back in its seat during the other player's turn, a client shows that
// player's waiting balls, not its own.
TEST(SeatResumeTest, BackDuringTheRivalsTurnItShowsTheRivalsWaitingBalls) {
    Limits lobby;
    lobby.StartGame();
    lobby.DropOnce(0);
    lobby.DropOnce(1);  // the first player's turn again
    lobby.Drop(1);
    ASSERT_TRUE(lobby.RunUntil([&] {
        return !lobby.Resumer(1).IsResuming() && lobby.LocalObject(1) != nullptr &&
               !lobby.WaitingBallsShown(1).empty();
    }));
    const std::set<std::string> purple{PlayerBallTemplateName(RoomPlayerColor::Purple)};
    EXPECT_EQ(lobby.WaitingBallsShown(1), purple);
    EXPECT_EQ(lobby.WaitingBallsShown(0), purple);
    EXPECT_EQ(lobby.AvailableColumn(1), -1) << "not its turn";
    EXPECT_NE(lobby.AvailableColumn(0), -1);
}

// The other player's connection drops while a ball falls: back in its seat,
// its client plays the rest of the fall from where the server has it.
TEST(SeatResumeTest, APlayerBackDuringAFallSeesTheBallWhereTheServerHasIt) {
    Limits lobby;
    const std::string id = lobby.FullRoom();
    RoomPtr room = lobby.ServerRoom(id);
    ASSERT_TRUE(room);
    // An open board: a fall from the waiting row takes 1.2 s.
    std::vector<std::string> rows(14, std::string(10, '.'));
    rows[0] = std::string(10, 'S');
    const TextBoard board = MakeBoard(rows);
    room->grids = board.grids;
    room->portalPositions = {};
    lobby.Begin(0);
    lobby.h.Settle(3);
    lobby.held = {&lobby.h.ServerPlayer(0), &lobby.h.ServerPlayer(1)};
    TurnManager* manager = room->turnManager.Get();
    ASSERT_NE(manager, nullptr);
    {
        engine::World::Scope scope(lobby.h.clients[0]->world);
        PlayerManager::Singleton()->gamePlayer->FallBall();
    }
    lobby.h.Round();
    ASSERT_NE(manager->Falling(), nullptr);
    const engine::NetId ballId = manager->Falling()->ball->Object().GetNetId();

    lobby.Drop(1);
    auto copy = [&]() -> PlayerBall* {
        engine::NetworkObject* object = lobby.h.Client(1).Objects().Find(ballId);
        return object != nullptr ? object->GetComponent<PlayerBall>() : nullptr;
    };
    ASSERT_TRUE(lobby.RunUntil([&] {
        return !lobby.Resumer(1).IsResuming() && lobby.LocalObject(1) != nullptr &&
               copy() != nullptr && copy()->IsFalling();
    }));
    const RunningFall* fall = manager->Falling();
    ASSERT_NE(fall, nullptr) << "the fall still runs on the server";
    ASSERT_NE(copy()->View(), nullptr);
    const Vec2 shown = copy()->View()->GetPosses();
    EXPECT_EQ(shown.y, fall->moving.posses.y);
    EXPECT_GT(shown.x, 2.0f) << "not replayed from the top";
    EXPECT_NEAR(shown.x, fall->moving.posses.x, 1.0f) << "where the server has it";
    EXPECT_EQ(copy()->posses->x, 1.0f) << "its field waits for the rest";

    ASSERT_TRUE(lobby.RunUntil([&] { return manager->Falling() == nullptr; }));
    lobby.h.Settle();
    EXPECT_EQ(copy()->View()->GetPosses(), Vec2(13, 0));
    EXPECT_EQ(copy()->posses.Get(), Vec2(13, 0));
    EXPECT_FALSE(copy()->IsFalling());
}

TEST(SeatResumeTest, AfterTheGracePeriodTheDropIsADeparture) {
    Limits lobby;
    lobby.StartGame();
    lobby.Drop(0, false);
    lobby.Pass(19.0);
    EXPECT_TRUE(lobby.screens[1].results.empty());
    lobby.Pass(1.5);
    lobby.h.Settle();
    ASSERT_EQ(lobby.screens[1].results.size(), 1u);
    EXPECT_EQ(lobby.screens[1].results[0].size(), 1u);
    EXPECT_EQ(lobby.screens[1].results[0][0].previousScore, TurnManager::LeftGameScore);
    EXPECT_EQ(lobby.server->counters.seatsReleased, 1u);
}

// A token that is wrong, or that already brought its player back once, gets
// a fresh player; the held seat stays held until its grace period ends.
TEST(SeatResumeTest, WrongOrSpentTokensGetAFreshPlayer) {
    for (const bool spent : {false, true}) {
        SCOPED_TRACE(spent ? "spent" : "wrong");
        Limits lobby;
        lobby.StartGame();
        std::string token;
        if (spent) {
            // The token the client holds now, before a drop and return.
            token = lobby.Resumer(0).Token();
            lobby.Drop(0);
            ASSERT_TRUE(lobby.RunUntil([&] { return !lobby.Resumer(0).IsResuming(); }));
            ASSERT_EQ(lobby.server->counters.seatsResumed, 1u);
            lobby.h.Settle();
            EXPECT_NE(lobby.Resumer(0).Token(), token);
        } else {
            token = ResumeToken::Draw()->Text();
        }
        lobby.Resumer(0).SetToken(token);
        lobby.Drop(0);
        ASSERT_TRUE(lobby.RunUntil([&] { return lobby.gaveUp[0] == 1; }));
        EXPECT_EQ(lobby.server->counters.resumesRefused, 1u);
        ASSERT_NE(lobby.LocalObject(0), nullptr);
        EXPECT_NE(lobby.LocalObject(0), lobby.h.CopyOn(0, *lobby.held[0]));
        EXPECT_TRUE(lobby.held[0]->IsHeld());
        EXPECT_TRUE(lobby.LocalRoomPlayer(0).matchId.Get().empty());
    }
}

// The client notices the loss first and is back on a new connection while
// the server still holds the old one open: the token takes the seat over.
TEST(SeatResumeTest, ABackClientTakesOverItsStillOpenConnection) {
    Limits lobby;
    lobby.StartGame();
    engine::NetworkObject* seat = lobby.held[0];
    const engine::ConnectionId old = seat->Owner();
    lobby.h.network.VanishForClient(old);
    lobby.h.Round();
    ASSERT_TRUE(lobby.RunUntil([&] {
        return !lobby.Resumer(0).IsResuming() && lobby.LocalObject(0) != nullptr &&
               lobby.AvailableColumn(0) != -1;
    }));
    EXPECT_EQ(lobby.LocalObject(0)->GetNetId(), seat->GetNetId());
    EXPECT_NE(seat->Owner(), old);
    EXPECT_EQ(lobby.gaveUp[0], 0);
    EXPECT_EQ(lobby.server->counters.seatsResumed, 1u);
    ASSERT_TRUE(lobby.PlayToTheEnd());
    EXPECT_EQ(lobby.screens[0].results.back(), lobby.screens[1].results.back());
}

// A server that shuts down says so: its clients have no seat to come back
// to and do not try.
TEST(SeatResumeTest, AServerThatClosesIsNotReconnectedTo) {
    Limits lobby;
    lobby.StartGame();
    {
        engine::World::Scope scope(lobby.h.server->world);
        lobby.h.server->net.StopServer();
    }
    lobby.h.Round();
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_FALSE(lobby.Resumer(c).IsResuming());
        EXPECT_TRUE(lobby.h.clients[c]->LoggedContaining("The server closed the connection."));
    }
}

// The room goes while its member's seat is held (closed for silence): the
// return has nowhere to land, so it is refused and the seat let go; the
// client goes on as a new player in the lobby instead of waiting mid-resume.
TEST(SeatResumeTest, AReturnToASeatWhoseRoomIsGoneIsRefused) {
    Limits lobby;
    lobby.Host(0);
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    const std::weak_ptr<engine::NetworkObject> seat = lobby.h.ServerPlayer(0).weak_from_this();
    lobby.held = {seat.lock().get(), &lobby.h.ServerPlayer(1)};
    lobby.Pass(595.0);  // the room is near its silence bound
    // The client cannot connect again until its room is gone.
    lobby.h.clients[0]->net.SetTransports({}, [] { return nullptr; });
    lobby.Drop(0);
    ASSERT_TRUE(seat.lock()->IsHeld());
    lobby.Pass(15.0);
    ASSERT_EQ(lobby.ServerRoom(id), nullptr);
    lobby.h.clients[0]->net.SetTransports({}, [&] { return lobby.h.network.MakeClient(); });

    ASSERT_TRUE(lobby.RunUntil([&] { return !lobby.Resumer(0).IsResuming(); }))
        << "never left waiting mid-resume";
    EXPECT_EQ(lobby.gaveUp[0], 1);
    EXPECT_EQ(lobby.server->counters.seatsResumed, 0u);
    EXPECT_EQ(lobby.server->counters.seatsReleased, 1u);
    lobby.h.Settle();
    EXPECT_TRUE(seat.expired() || seat.lock()->IsDestroyed());
    ASSERT_NE(lobby.LocalObject(0), nullptr);
    EXPECT_TRUE(lobby.LocalRoomPlayer(0).matchId.Get().empty());
    EXPECT_FALSE(lobby.h.server->LoggedContaining("too many refused resume requests"))
        << "an honest return costs no resume budget";
    // Its fresh token is the one it keeps: a later drop can come back.
    EXPECT_TRUE(lobby.Resumer(0).HasToken());
}

// With the server gone for good the client tries a few times, none once the
// grace period (5 s here, as the server said) is over, then gives up.
TEST(SeatResumeTest, TriesStopWithTheGracePeriod) {
    OnlineLimits limits;
    limits.graceSeconds = 5.0;
    Limits lobby(limits);
    lobby.StartGame();
    lobby.h.clients[0]->net.SetTransports({}, [] { return nullptr; });
    lobby.Drop(0);
    ASSERT_TRUE(lobby.RunUntil([&] { return lobby.gaveUp[0] == 1; }));
    // Tries after 0.5, 1.5 and 3.5 s; the next would start at 7.5 s.
    EXPECT_EQ(lobby.Resumer(0).Tries(), 3);
    EXPECT_FALSE(lobby.Resumer(0).IsResuming());
}

TEST(SeatResumeTest, CallSignaturesAndIds) {
    const std::pair<const char*, std::uint32_t> expected[] = {
        {"PlayerManager.CmdResumeSeat(text)", 0xee0e4651},
        {"PlayerManager.CmdResync()", 0x5ff2e664},
        {"PlayerManager.TargetResumeToken(text,int32)", 0x4b2ad7b0},
        {"PlayerManager.TargetSeatResumed(Room,bool)", 0x4a5e9378},
        {"PlayerManager.TargetResumeRefused()", 0x15d726f4},
    };
    PlayerManager manager;
    const auto& calls = manager.RemoteCalls()->Calls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].signature, expected[i].first);
        EXPECT_EQ(calls[i].id, expected[i].second) << expected[i].first;
    }
}

TEST(TurnClockTest, RunsOutAndTheServerDropsForThePlayer) {
    Limits lobby;
    lobby.StartGame();
    ASSERT_FALSE(lobby.clocks[0].empty());
    EXPECT_EQ(lobby.clocks[0].back(), 30);
    EXPECT_EQ(lobby.clocks[1].back(), 30);
    ASSERT_NE(lobby.AvailableColumn(0), -1);
    lobby.Pass(29.0);
    EXPECT_EQ(lobby.server->counters.turnClocksRanOut, 0u);
    lobby.Pass(1.5);
    EXPECT_EQ(lobby.server->counters.turnClocksRanOut, 1u);
    // The ball falls and the turn goes to the rival.
    ASSERT_TRUE(lobby.RunUntil([&] { return lobby.AvailableColumn(1) != -1; }));
}

TEST(TurnClockTest, WaitsWhileTheTurnPlayerIsAway) {
    OnlineLimits limits;
    limits.graceSeconds = 60.0;
    Limits lobby(limits);
    lobby.StartGame();
    lobby.Pass(10.0);
    lobby.Drop(0, false);
    lobby.Pass(40.0);
    EXPECT_EQ(lobby.server->counters.turnClocksRanOut, 0u);
}

TEST(ReadyTimeoutTest, NoReportWithinTenSecondsIsADeparture) {
    Limits lobby;
    {
        engine::World::Scope scope(lobby.h.clients[1]->world);
        ConnectLobby(lobby.h.clients[1]->world).beginGame = [](const Room&) {};
    }
    lobby.StartGame();
    lobby.Pass(9.0);
    EXPECT_TRUE(lobby.screens[0].results.empty());
    lobby.Pass(1.5);
    lobby.h.Settle();
    EXPECT_EQ(lobby.server->counters.readyTimeouts, 1u);
    ASSERT_EQ(lobby.screens[0].results.size(), 1u);
    EXPECT_EQ(lobby.screens[0].results[0][0].previousScore, TurnManager::LeftGameScore);
    EXPECT_EQ(lobby.screens[1].leftRoom, 1);
    EXPECT_TRUE(lobby.LocalRoomPlayer(1).matchId.Get().empty());
}

TEST(SilentRoomTest, ClosesAfterTenMinutesWithoutARequest) {
    Limits lobby;
    lobby.Host(0);
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    lobby.Pass(300.0);
    lobby.Color(0, RoomPlayerColor::Blue);  // heard: the ten minutes start again
    lobby.Pass(590.0);
    EXPECT_NE(lobby.ServerRoom(id), nullptr);
    lobby.Pass(15.0);
    EXPECT_EQ(lobby.ServerRoom(id), nullptr);
    EXPECT_EQ(lobby.server->counters.silentRoomsClosed, 1u);
    lobby.h.Settle();
    EXPECT_EQ(lobby.screens[0].leftRoom, 1);
}

}  // namespace
}  // namespace ballfall::test
