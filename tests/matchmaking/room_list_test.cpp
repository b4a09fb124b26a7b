// The room list's answers: rooms without their boards, at most 50 of them, a
// few answers a second per connection, none to a client that does not read.

#include <gtest/gtest.h>

#include "lobby_fixture.h"
#include "room_test_support.h"

namespace ballfall::test {
namespace {

using Calls = std::vector<std::string>;

TEST(RoomListTest, ListsAtMostFiftyRoomsWithoutTheirBoards) {
    engine::World world{engine::World::Settings{.headless = true, .recordLog = true}};
    engine::World::Scope scope{world};
    TestRoomPlayers players{60};
    MatchMaker maker;
    maker.limits.roomListMax = 50;  // the server program's default
    for (std::size_t i = 0; i < 60; ++i) maker.HostRoom(players[i], "R", "ID" + std::to_string(i));
    std::vector<RoomPtr> listed;
    maker.GetAllRooms([&](const std::vector<RoomPtr>& rooms) { listed = rooms; });

    ASSERT_EQ(listed.size(), 50u);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i]->matchId, "ID" + std::to_string(i + 10)) << "the newest 50";
        EXPECT_TRUE(listed[i]->grids.empty()) << i;
        EXPECT_TRUE(listed[i]->portalPositions.empty()) << i;
        EXPECT_EQ(listed[i]->roomPlayers.size(), 1u) << i;
        const RoomPtr live = maker.FindRoom(listed[i]->matchId);
        EXPECT_NE(live, listed[i]) << "a copy";
        EXPECT_EQ(live->grids.size(), 140u) << "the room keeps its board";
    }
    // Some 60 bytes a room here instead of some 2.65 kB.
    engine::NetWriter writer;
    writer.Write(listed);
    EXPECT_LT(writer.Bytes().size(), 50u * 80u);
}

// The list shows the newest waiting rooms with a free place, in hosting
// order, however the registry's rooms came and went: a full room drops out
// and comes back at its place when a member leaves, a room whose game began
// is never listed again, a dropped room is gone, and only the newest three
// (the bound here) are copied.
TEST(RoomListTest, ListsTheNewestRoomsWithAPlaceAsTheRegistryChanges) {
    engine::World world{engine::World::Settings{.headless = true}};
    engine::World::Scope scope{world};
    TestRoomPlayers players{10};
    MatchMaker maker;
    maker.limits.roomListMax = 3;
    for (std::size_t i = 0; i < 6; ++i) maker.HostRoom(players[i], "R", "ID" + std::to_string(i));
    auto listed = [&] {
        std::vector<std::string> ids;
        maker.GetAllRooms([&](const std::vector<RoomPtr>& rooms) {
            for (const RoomPtr& room : rooms) ids.push_back(room->matchId);
        });
        return ids;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(listed(), (Ids{"ID3", "ID4", "ID5"}));
    maker.JoinRoom(players[6], "ID4");
    EXPECT_EQ(listed(), (Ids{"ID2", "ID3", "ID5"})) << "a full room is not listed";
    maker.FindRoom("ID3")->roomStatus = RoomStatus::Playing;  // as its game begins
    EXPECT_EQ(listed(), (Ids{"ID1", "ID2", "ID5"})) << "nor a room whose game began";
    maker.LeftRoom(players[6], "ID4");
    EXPECT_EQ(listed(), (Ids{"ID2", "ID4", "ID5"})) << "a place again, at its hosting place";
    maker.LeftRoom(players[5], "ID5");
    EXPECT_EQ(listed(), (Ids{"ID1", "ID2", "ID4"})) << "its last member left: dropped";
    maker.HostRoom(players[7], "R", "ID6");
    EXPECT_EQ(listed(), (Ids{"ID2", "ID4", "ID6"}));
    maker.limits.roomListMax = 0;
    EXPECT_EQ(listed(), (Ids{"ID0", "ID1", "ID2", "ID4", "ID6"})) << "unbounded: every one";
    EXPECT_EQ(maker.FindRoom("ID3")->roomStatus, RoomStatus::Playing);
    EXPECT_EQ(maker.FindRoom("ID4")->grids.size(), 140u) << "listing leaves the boards alone";
}

// A listed room reads back on a client: an empty board is a whole one.
TEST(RoomListTest, AListedRoomReachesTheClientAndItsBoardComesWithTheJoin) {
    Lobby lobby;
    lobby.Host(0);
    lobby.Do(1, [](RoomPlayer& p) { p.GetAllRooms(); });
    lobby.h.Round();
    ASSERT_EQ(lobby.screens[1].lists.size(), 1u);
    ASSERT_EQ(lobby.screens[1].lists[0].size(), 1u);
    const RoomPtr listed = lobby.screens[1].lists[0][0];
    EXPECT_TRUE(listed->grids.empty());
    lobby.Join(1, listed->matchId);
    lobby.h.Round();
    ASSERT_FALSE(lobby.screens[1].rooms.empty());
    EXPECT_EQ(lobby.screens[1].rooms.back().grids.size(), 140u);
}

TEST(RoomListTest, AConnectionIsAnsweredAFewTimesASecond) {
    Lobby lobby;
    lobby.Host(0);
    auto ask = [&](int times) {
        lobby.Do(1, [&](RoomPlayer& p) {
            for (int i = 0; i < times; ++i) p.GetAllRooms();
        });
        lobby.h.Round();
        return std::exchange(lobby.screens[1].lists, {}).size();
    };
    EXPECT_EQ(ask(10), 3u) << "a burst of three";
    EXPECT_EQ(ask(10), 0u);
    for (int i = 0; i < 50; ++i) lobby.h.Round();  // 1 s
    EXPECT_EQ(ask(10), 3u);
    // The lobby's own pace, a request every 5 s, is always answered.
    for (int i = 0; i < 5; ++i) {
        for (int r = 0; r < 250; ++r) lobby.h.Round();
        EXPECT_EQ(ask(1), 1u) << i;
    }
    lobby.Do(0, [](RoomPlayer& p) { p.GetAllRooms(); });
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[0].lists.size(), 1u) << "another connection has its own allowance";
}

// A room whose game begins leaves the waiting rooms at once, not only at
// the next list: where players meet by identifier and nobody lists, the
// waiting rooms would otherwise gather every running game, walked again at
// every game's end.
TEST(RoomListTest, ARoomWhoseGameBeginsLeavesTheWaitingRoomsWithoutAList) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    ASSERT_EQ(lobby.maker->_waitingRooms.size(), 1u);
    lobby.Begin(0);
    ASSERT_EQ(lobby.ServerRoom(id)->roomStatus, RoomStatus::Playing);
    EXPECT_TRUE(lobby.maker->_waitingRooms.empty());
    EXPECT_EQ(lobby.maker->_rooms.size(), 1u);
}

constexpr std::size_t SoftBytes = 4'000;

void RegisterSmallBacklog(engine::NetworkManager& net) {
    RegisterLobbyGame(net);
    net.limits.backlogSoftBytes = SoftBytes;
}

// Client 1 asks for the list at every step and never reads; client 0 reads.
TEST(RoomListTest, AClientThatDoesNotReadIsNotAnsweredPastItsBacklogBound) {
    Lobby lobby(2, &RegisterSmallBacklog);
    {
        // Twenty waiting rooms of server-side players make an answer of about 1 kB.
        engine::World::Scope scope(lobby.h.server->world);
        for (int i = 0; i < 20; ++i) {
            auto host = lobby.h.server->net.SpawnFromTemplate(PlayerTemplateName);
            lobby.maker->HostRoom(host->GetComponent<RoomPlayer>(), "Room",
                                  "R" + std::to_string(i));
        }
    }
    const RoomPlayer& reader = lobby.ServerRoomPlayer(0);
    const RoomPlayer& slow = lobby.ServerRoomPlayer(1);
    engine::NetworkServer& server = lobby.h.Server();
    std::size_t most = 0;
    std::size_t answered = 0;
    for (int step = 0; step < 1000; ++step) {  // 20 s
        lobby.h.network.InjectToServer(2, engine::testing::CallPacketFor(slow, "CmdGetAllRooms"));
        if (step % 50 == 0) {
            lobby.h.network.InjectToServer(
                1, engine::testing::CallPacketFor(reader, "CmdGetAllRooms"));
        }
        lobby.h.server->Step();
        lobby.h.clients[0]->Step();
        most = std::max(most, server.Backlog(2));
        answered = lobby.screens[0].lists.size();
    }
    EXPECT_GT(most, SoftBytes) << "it was answered until past the bound";
    EXPECT_LT(most, SoftBytes + 1'500) << "and not after";
    EXPECT_NE(server.PlayerObject(2), nullptr) << "held, not dropped, below the hard bound";
    EXPECT_EQ(answered, 20u) << "the reader is answered throughout";
}

void RegisterShortIdle(engine::NetworkManager& net) {
    RegisterLobbyGame(net);
    net.limits.idleMicros = 60'000'000;  // a minute
}

TEST(RoomListTest, ListingKeepsALobbyConnectionOpenAndSilenceClosesIt) {
    Lobby lobby(3, &RegisterShortIdle);
    lobby.Host(2);  // in a room: never closed for idling
    for (int second = 0; second < 90; ++second) {
        if (second % 5 == 0) lobby.Do(0, [](RoomPlayer& p) { p.GetAllRooms(); });
        for (int r = 0; r < 50; ++r) lobby.h.Round();
    }
    engine::NetworkServer& server = lobby.h.Server();
    EXPECT_NE(server.PlayerObject(1), nullptr) << "lists every 5 s";
    EXPECT_EQ(server.PlayerObject(2), nullptr) << "silent for a minute";
    EXPECT_NE(server.PlayerObject(3), nullptr) << "in its room";
    EXPECT_TRUE(lobby.h.server->LoggedContaining("Dropping connection 2: idle for 60 s"));
}

}  // namespace
}  // namespace ballfall::test
