// How a connection ended, told on both sides: the server's reason when it
// closes a client on purpose, and the client's word when it leaves. Two
// client scenes and a server with seat holding over the in-memory transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "online/online_limits.h"
#include "online/seat_resumer.h"
#include "online_scene_fixture.h"
#include "screens/server_connection.h"

namespace ballfall::test {
namespace {

constexpr engine::ConnectionId GuestConnection = 2;

class CloseReasonSceneTest : public OnlineSceneTest {
protected:
    CloseReasonSceneTest() {
        limits = &EnableOnlineLimits(h.server->world, {});
        h.Settle();
    }
    bool Resuming(std::size_t c) {
        return h.clients[c]->world.FindService<SeatResumer>()->IsResuming();
    }
    std::string Status(std::size_t c) {
        return clients[c].TextOf(clients[c].RoomPopup(), "room_status");
    }
    void StartGame() {
        FillRoom();
        ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
        Rounds(3);
        ASSERT_TRUE(clients[1].Game().IsShownSelf());
    }

    OnlineLimits* limits = nullptr;
};

struct ServerCloseCase {
    const char* name;
    engine::CloseReason reason;
    const char* said;
};

class ServerCloseTest : public CloseReasonSceneTest,
                        public ::testing::WithParamInterface<ServerCloseCase> {};

// The server closes the guest's connection on purpose while it waits in a
// room: the guest does not try to come back to a seat that is not kept, its
// lobby says why in a player's words and offers to try again, and the host
// sees the guest gone at once.
TEST_P(ServerCloseTest, TheClientIsToldWhyAndDoesNotResume) {
    FillRoom();
    ASSERT_TRUE(clients[1].RoomPopup().IsShownSelf());
    {
        engine::World::Scope scope(h.server->world);
        h.Server().Kick(GuestConnection, "a test", "test", GetParam().reason);
    }
    Rounds(3);
    EXPECT_FALSE(Resuming(1));
    EXPECT_FALSE(clients[1].RoomPopup().IsShownSelf());
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "connection"), GetParam().said);
    EXPECT_TRUE(clients[1].Find(clients[1].Lobby(), "retry")->IsShownSelf());
    EXPECT_EQ(Status(0), JoinedRoomPopup::WaitingForSecondText) << "no held seat";
    EXPECT_EQ(limits->counters.seatsHeld, 0u);
    // Try again: connected anew, as a new player.
    ASSERT_TRUE(clients[1].Click(clients[1].Lobby(), "retry"));
    Rounds(3);
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "connection"), "Connected to 127.0.0.1:7777");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ServerCloseTest,
    ::testing::Values(ServerCloseCase{"idle", engine::CloseReason::Idle,
                                      "You were idle too long and left the lobby"},
                      ServerCloseCase{"full", engine::CloseReason::ServerFull,
                                      "The server is full: try again later"},
                      ServerCloseCase{"kicked", engine::CloseReason::Kicked,
                                      "The server closed the connection"},
                      ServerCloseCase{"too_far_behind", engine::CloseReason::TooFarBehind,
                                      "Your connection was too slow for the server"},
                      ServerCloseCase{"closing", engine::CloseReason::ServerClosing,
                                      "The server is shutting down"}),
    [](const auto& c) { return std::string(c.param.name); });

// A player who quits (its client stops) says so: the rival is not kept
// waiting through a grace period for a return that will not come.
TEST_F(CloseReasonSceneTest, AClientThatQuitsIsGoneAtOnceForItsRival) {
    StartGame();
    {
        engine::World::Scope scope(h.clients[1]->world);
        h.clients[1]->net.StopClient();
    }
    Rounds(3);
    EXPECT_EQ(limits->counters.seatsHeld, 0u);
    EXPECT_TRUE(clients[0].ResultPopup().IsShownSelf());
    EXPECT_EQ(clients[0].TextOf(clients[0].ResultPopup(), "reason"), OnlineGamePage::RivalLeftText);
    EXPECT_EQ(clients[0].TextOf(clients[0].Game(), "connection_notice"), "");
}

TEST_F(CloseReasonSceneTest, AMemberThatQuitsLeavesItsWaitingRoomAtOnce) {
    FillRoom();
    {
        engine::World::Scope scope(h.clients[1]->world);
        h.clients[1]->net.StopClient();
    }
    Rounds(3);
    EXPECT_EQ(limits->counters.seatsHeld, 0u);
    EXPECT_EQ(Status(0), JoinedRoomPopup::WaitingForSecondText);
    EXPECT_EQ(clients[0].TextOf(clients[0].RoomPopup(), "member_1"), "Free place");
}

// The server closes a connection in a running game (here for not reading
// what it is sent): the popup says why, and leads back to the lobby.
TEST_F(CloseReasonSceneTest, TheGamePageSaysWhyTheServerClosedTheConnection) {
    StartGame();
    {
        engine::World::Scope scope(h.server->world);
        h.Server().Kick(GuestConnection, "backlog", "backlog", engine::CloseReason::TooFarBehind);
    }
    Rounds(2);
    EXPECT_FALSE(Resuming(1));
    Element& lost = *clients[1].Game().Find("connection_lost");
    ASSERT_TRUE(lost.IsShownSelf());
    EXPECT_EQ(clients[1].TextOf(lost, "message"), "Your connection was too slow for the server");
    EXPECT_EQ(clients[1].TextOf(lost, "detail"), OnlineGamePage::GameCannotGoOnText);
    EXPECT_TRUE(clients[0].ResultPopup().IsShownSelf()) << "the rival is told at once";
    ASSERT_TRUE(clients[1].Click(lost, "lost_to_lobby"));
    Rounds(3);
    EXPECT_TRUE(clients[1].Lobby().IsShownSelf());
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "connection"), "Connected to 127.0.0.1:7777");
}

// Idle on the result screen past the server's bound: the popup says so,
// and that the lobby is the way on (the game was over already).
TEST_F(CloseReasonSceneTest, IdleOnTheResultScreenIsToldAsSuch) {
    StartGame();
    ASSERT_TRUE(PlayToTheEnd());
    {
        engine::World::Scope scope(h.server->world);
        h.Server().Kick(GuestConnection, "idle", "idle", engine::CloseReason::Idle);
    }
    Rounds(2);
    Element& lost = *clients[1].Game().Find("connection_lost");
    ASSERT_TRUE(lost.IsShownSelf());
    EXPECT_EQ(clients[1].TextOf(lost, "message"), "You were idle too long and left the lobby");
    EXPECT_EQ(clients[1].TextOf(lost, "detail"), OnlineGamePage::PlayOnInLobbyText);
}

// The lobby's notice line does not repeat the connection line (a stopping
// server refuses with "shutting down" just before it closes), and a fresh
// try clears what the last connection's end left there.
TEST_F(CloseReasonSceneTest, TheLobbySaysWhyOnceAndForgetsItOnAFreshTry) {
    OpenLobbies();
    // The guest's connection: the newest (the host's never changes).
    auto close = [&](engine::CloseReason reason) {
        engine::World::Scope scope(h.server->world);
        const auto ids = h.Server().Connections();
        h.Server().Kick(*std::max_element(ids.begin(), ids.end()), "a test", "test", reason);
    };
    auto refuse = [&](const char* code) {
        engine::World::Scope scope(h.clients[1]->world);
        OnlineLobbyPage::Singleton()->ShowRefusal(code);
    };
    refuse("MatchMaker_ServerShuttingDown");
    close(engine::CloseReason::ServerClosing);
    Rounds(2);
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "connection"), "The server is shutting down");
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "notice"), "");

    ASSERT_TRUE(clients[1].Click(clients[1].Lobby(), "retry"));
    Rounds(3);
    refuse("MatchMaker_RoomIsFull");
    close(engine::CloseReason::Idle);
    Rounds(2);
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "notice"), "That room is full");
    ASSERT_TRUE(clients[1].Click(clients[1].Lobby(), "retry"));
    Rounds(3);
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "notice"), "");
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "connection"), "Connected to 127.0.0.1:7777");
}

}  // namespace
}  // namespace ballfall::test
