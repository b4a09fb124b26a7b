// A member of a room loses its connection: both clients' pages, driven
// through the real client scene over the in-memory transport with the
// server's seat holding on.
#include <gtest/gtest.h>

#include "online/online_limits.h"
#include "online/seat_resumer.h"
#include "online_scene_fixture.h"

namespace ballfall::test {
namespace {

constexpr engine::ConnectionId GuestConnection = 2;

class SeatDropSceneTest : public OnlineSceneTest {
protected:
    SeatDropSceneTest() {
        limits = &EnableOnlineLimits(h.server->world, {});
        h.Settle();
    }

    // The guest's connection is gone; with `comesBack` false it cannot
    // connect again.
    void DropGuest(bool comesBack) {
        if (!comesBack) h.clients[1]->net.SetTransports({}, [] { return nullptr; });
        h.network.Vanish(GuestConnection);
        Rounds(2);
    }
    std::string Status(std::size_t c) {
        return clients[c].TextOf(clients[c].RoomPopup(), "room_status");
    }
    bool Resuming(std::size_t c) {
        return h.clients[c]->world.FindService<SeatResumer>()->IsResuming();
    }

    OnlineLimits* limits = nullptr;
};

TEST_F(SeatDropSceneTest, TheRivalSeesTheHeldSeatAndTheDroppedPlayerComesBack) {
    FillRoom();
    Client& host = clients[0];
    Client& guest = clients[1];
    ASSERT_TRUE(host.Enabled(host.RoomPopup(), "start"));

    DropGuest(true);
    EXPECT_EQ(Status(0), "Rival reconnecting\u2026 20 s");
    // The game cannot start without the missing player.
    EXPECT_FALSE(host.Enabled(host.RoomPopup(), "start"));
    // The one who dropped keeps its room on show and is told it reconnects.
    ASSERT_TRUE(Resuming(1));
    EXPECT_TRUE(guest.RoomPopup().IsShownSelf());
    EXPECT_EQ(Status(1), "Reconnecting\u2026");
    EXPECT_EQ(guest.TextOf(guest.Lobby(), "connection"), "Reconnecting\u2026");
    h.clients[0]->clock.Advance(5.5);
    Rounds(1);
    EXPECT_EQ(Status(0), "Rival reconnecting\u2026 15 s");

    for (int i = 0; i < 20 && Resuming(1); ++i) Wait(0.5);
    Rounds(4);
    ASSERT_FALSE(Resuming(1));
    EXPECT_EQ(limits->counters.seatsResumed, 1u);
    EXPECT_EQ(Status(0), JoinedRoomPopup::ReadyToStartText);
    EXPECT_EQ(Status(1), JoinedRoomPopup::WaitingForHostText);
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "member_1"), "You: Yellow");
    EXPECT_EQ(guest.TextOf(guest.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
    ASSERT_TRUE(host.Enabled(host.RoomPopup(), "start"));
    ASSERT_TRUE(host.Click(host.RoomPopup(), "start"));
    Rounds(3);
    EXPECT_TRUE(host.Game().IsShownSelf());
    EXPECT_TRUE(guest.Game().IsShownSelf());
}

// Away past the grace period: the seat goes, the host's room has a free
// place again, and the one who dropped is told it is out of the room.
TEST_F(SeatDropSceneTest, PastTheGracePeriodTheRoomIsLeftAndBothAreTold) {
    FillRoom();
    Client& host = clients[0];
    Client& guest = clients[1];
    DropGuest(false);
    EXPECT_EQ(Status(0), "Rival reconnecting\u2026 20 s");
    EXPECT_EQ(Status(1), "Reconnecting\u2026");

    for (int i = 0; i < 40 && Resuming(1); ++i) Wait(1.0);
    ASSERT_FALSE(Resuming(1));
    EXPECT_FALSE(guest.RoomPopup().IsShownSelf());
    EXPECT_EQ(guest.TextOf(guest.Lobby(), "notice"), OnlineLobbyPage::SeatLostText);
    EXPECT_EQ(guest.TextOf(guest.Lobby(), "connection"), OnlineGamePage::ConnectionLostText);
    EXPECT_TRUE(guest.Find(guest.Lobby(), "retry")->IsShownSelf());

    h.server->clock.Advance(20.5);
    Rounds(3);
    EXPECT_EQ(limits->counters.seatsReleased, 1u);
    EXPECT_TRUE(host.RoomPopup().IsShownSelf());
    EXPECT_EQ(Status(0), JoinedRoomPopup::WaitingForSecondText);
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "member_1"), "Free place");
    EXPECT_FALSE(host.Enabled(host.RoomPopup(), "start"));
}

// Back only after the server gave the seat of a running game up: the game
// ended as a departure, and the lobby says why the player is there.
TEST_F(SeatDropSceneTest, BackTooLateFromAGameTheLobbySaysTheGameIsLost) {
    FillRoom();
    Client& guest = clients[1];
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    ASSERT_TRUE(guest.Game().IsShownSelf());
    DropGuest(true);
    EXPECT_EQ(clients[0].TextOf(clients[0].Game(), "connection_notice"),
              "Rival reconnecting\u2026 20 s");
    h.server->clock.Advance(20.5);
    Rounds(3);
    EXPECT_TRUE(clients[0].ResultPopup().IsShownSelf());

    for (int i = 0; i < 20 && Resuming(1); ++i) Wait(0.5);
    Rounds(4);
    ASSERT_FALSE(Resuming(1));
    EXPECT_TRUE(guest.Lobby().IsShownSelf());
    EXPECT_FALSE(guest.RoomPopup().IsShownSelf());
    EXPECT_EQ(guest.TextOf(guest.Lobby(), "notice"), OnlineLobbyPage::GameLostText);
    EXPECT_EQ(guest.TextOf(guest.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
}

}  // namespace
}  // namespace ballfall::test
