// The operator's lobby bounds (rooms hosted per player per minute, the size
// of a room list answer), hosting while the server drains, and the error
// codes counted for the metrics.
#include <gtest/gtest.h>

#include "lobby_fixture.h"

namespace ballfall::test {
namespace {

// A key with no entry reads as 0, so a test can ask for a code that was never counted without a
// failed lookup.
std::uint64_t Count(const engine::ServerStats::Counts& counts, std::string_view key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// Client c hosts a room and leaves it again; true when the host succeeded.
bool HostAndLeave(Lobby& lobby, std::size_t c) {
    // Success is judged by the server's registry and not by what the client was told. The size has
    // to be read again before the leave, because a room whose only member leaves is dropped and
    // the size would be back where it started.
    const std::size_t before = lobby.maker->_rooms.size();
    lobby.Host(c);
    const bool hosted = lobby.maker->_rooms.size() > before;
    lobby.Leave(c);
    lobby.h.Round();
    return hosted;
}

TEST(LobbyLimitsTest, APlayerHostsAtMostTheBoundOfRoomsInAnyMinute) {
    Lobby lobby;
    // With a bound of 2 the third host is refused although the player has already left both
    // earlier rooms: the bound counts rooms hosted within the minute, not rooms still open.
    lobby.maker->limits.roomsPerPlayerPerMinute = 2;
    EXPECT_TRUE(HostAndLeave(lobby, 0));
    EXPECT_TRUE(HostAndLeave(lobby, 0));
    EXPECT_FALSE(HostAndLeave(lobby, 0));
    EXPECT_TRUE(lobby.ClientLogged(0, MatchMaker::TooManyRoomsHosted));
    // Another player is not held back by the first one's rooms.
    EXPECT_TRUE(HostAndLeave(lobby, 1));
    const engine::ServerStats& stats = lobby.h.Server().Stats();
    EXPECT_EQ(Count(stats.limitHits, "rooms_per_minute"), 1u);
    EXPECT_EQ(Count(stats.refusalsByCode, MatchMaker::TooManyRoomsHosted), 1u);
    // Two rooms by client 0 and one by client 1; the refused host adds nothing to this count.
    EXPECT_EQ(stats.roomsHosted, 3u);
    // A minute after the first room the player may host again. (A refused
    // host may leave the asked identifier on the player; clear it.)
    {
        // The player belongs to the server's world, so that world is made current for the write,
        // and only for the write.
        engine::World::Scope scope(lobby.h.server->world);
        lobby.ServerRoomPlayer(0).matchId = std::string();
    }
    lobby.h.Round();
    // The minute is measured on the server's own clock, so moving it by 60 seconds ages the first
    // room without the test waiting.
    lobby.h.server->clock.Advance(60.0);
    EXPECT_TRUE(HostAndLeave(lobby, 0));
}

TEST(LobbyLimitsTest, ARoomListAnswerHoldsTheNewestRoomsUpToTheBound) {
    Lobby lobby(4);
    lobby.maker->limits.roomListMax = 2;
    // The clients host in turn, which makes room0 the oldest. Client 3 hosts nothing and only asks
    // for the list.
    for (std::size_t c = 0; c < 3; ++c) lobby.Host(c, "room" + std::to_string(c));
    lobby.Do(3, [](RoomPlayer& p) { p.GetAllRooms(); });
    ASSERT_EQ(lobby.screens[3].lists.size(), 1u);
    const std::vector<RoomPtr>& listed = lobby.screens[3].lists[0];
    // Three rooms meet a bound of 2, so the oldest, room0, is left out and the other two stay in
    // hosting order. A search with rfind from position 0 can match only at the start, so the names
    // are compared by prefix and may carry further text.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->roomName.rfind("room1", 0), 0u) << listed[0]->roomName;
    EXPECT_EQ(listed[1]->roomName.rfind("room2", 0), 0u) << listed[1]->roomName;
    EXPECT_EQ(Count(lobby.h.Server().Stats().limitHits, "room_list_size"), 1u);
}

TEST(LobbyLimitsTest, ADrainingServerHostsNoRoomButItsRoomsStillFill) {
    Lobby lobby(3);
    lobby.Host(0);
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    // The switch is turned off after client 0 has its room. The next host is refused and the
    // registry stays at one room, while a join of the existing room still brings it to two
    // members.
    lobby.maker->acceptingRooms = false;
    lobby.Host(1);
    EXPECT_TRUE(lobby.ClientLogged(1, MatchMaker::ServerShuttingDown));
    EXPECT_EQ(lobby.maker->_rooms.size(), 1u);
    lobby.Join(2, id);
    EXPECT_EQ(lobby.ServerRoom(id)->roomPlayers.size(), 2u);
}

TEST(LobbyLimitsTest, RefusalCodesAreCountedWithoutTheIdentifierAskedFor) {
    Lobby lobby;
    lobby.Join(0, "NOSUCH");
    lobby.Join(1, "OTHER");
    const engine::ServerStats& stats = lobby.h.Server().Stats();
    EXPECT_EQ(Count(stats.refusalsByCode, "MatchMaker_RoomNotFound"), 2u);
    // Both refusals share one key. If the identifier were part of it, NOSUCH and OTHER would give
    // two entries of 1, and made-up identifiers could grow the map without end.
    EXPECT_EQ(stats.refusalsByCode.size(), 1u);
}

TEST(LobbyEventLogTest, RoomAndGameEventsNameTheRoomAndTheConnections) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    lobby.Begin(0);
    lobby.h.Settle();
    ASSERT_TRUE(lobby.PlayToTheEnd());
    const engine::testing::NetWorld& server = *lobby.h.server;
    // Connections are numbered from 1 and clients from 0, so client 0 appears in the log as
    // connection 1.
    EXPECT_TRUE(server.LoggedContaining("Connection 1 hosted room " + id + "."));
    EXPECT_TRUE(server.LoggedContaining("Connection 2 joined room " + id + "."));
    EXPECT_TRUE(server.LoggedContaining("Game in room " + id + " began (connections 1 2)."));
    EXPECT_TRUE(server.LoggedContaining("Game in room " + id + " finished: Purple "));
    EXPECT_TRUE(server.LoggedContaining("Room " + id + " closed."));
    const engine::ServerStats& stats = lobby.h.Server().Stats();
    EXPECT_EQ(stats.gamesBegun, 1u);
    EXPECT_EQ(stats.gamesFinished, 1u);
}

TEST(LobbyEventLogTest, LeavingAWaitingRoomIsLoggedAndTheLastLeaveClosesIt) {
    Lobby lobby;
    lobby.Host(0);
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    lobby.Join(1, id);
    lobby.Leave(1);
    const engine::testing::NetWorld& server = *lobby.h.server;
    EXPECT_TRUE(server.LoggedContaining("Connection 2 left room " + id + "."));
    // The host is still in the room at this point. Checking that the closing line is absent here
    // and present after the second leave ties it to the last departure.
    EXPECT_FALSE(server.LoggedContaining("Room " + id + " closed."));
    lobby.Leave(0);
    EXPECT_TRUE(server.LoggedContaining("Connection 1 left room " + id + "."));
    EXPECT_TRUE(server.LoggedContaining("Room " + id + " closed."));
}

}  // namespace
}  // namespace ballfall::test
