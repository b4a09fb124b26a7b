// The match maker's registry on its own, without a network: many rooms, and
// players moving between them.

#include <gtest/gtest.h>

#include <string>

#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "room_test_support.h"

namespace ballfall {
namespace {

class MatchMakerRegistryTest : public testing::Test {
protected:
    static constexpr std::size_t Hosts = 40;

    MatchMakerRegistryTest() {
        for (std::size_t i = 0; i < Hosts; ++i) Host(i, Id(i));
    }

    static std::string Id(std::size_t i) { return "R" + std::to_string(i); }

    void Host(std::size_t player, const std::string& id) {
        bool done = false;
        maker.HostRoom(players[player], "", id, [&](const RoomPtr&) { done = true; });
        ASSERT_TRUE(done) << id;
    }
    void Join(std::size_t player, const std::string& id) {
        bool done = false;
        maker.JoinRoom(players[player], id, [&](const RoomPtr&) { done = true; });
        ASSERT_TRUE(done) << id;
    }
    // The registered rooms that list this player.
    std::vector<std::string> RoomsOf(std::size_t player) const {
        std::vector<std::string> ids;
        for (const RoomPtr& room : maker._rooms) {
            if (room->HasMember(players[player])) ids.push_back(room->matchId);
        }
        return ids;
    }

    engine::World world{engine::World::Settings{.headless = true, .recordLog = true}};
    engine::World::Scope scope{world};
    test::TestRoomPlayers players{Hosts + 2};
    MatchMaker maker;
};

TEST_F(MatchMakerRegistryTest, APlayerMovingThroughManyRoomsIsOnlyInItsLatest) {
    const std::size_t mover = Hosts;  // in no room yet
    Join(mover, Id(3));
    Join(mover, Id(17));  // leaves 3
    Host(mover, "MINE");  // leaves 17
    Join(mover, Id(39));  // leaves MINE, which empties and goes
    EXPECT_EQ(RoomsOf(mover), std::vector<std::string>{Id(39)});
    EXPECT_EQ(maker.FindRoom("MINE"), nullptr);
    EXPECT_EQ(maker._rooms.size(), Hosts);
    EXPECT_EQ(maker._matchIds.size(), Hosts);
    for (const std::string& left : {Id(3), Id(17)}) {
        ASSERT_NE(maker.FindRoom(left), nullptr);
        EXPECT_EQ(maker.FindRoom(left)->roomPlayers.size(), 1u) << left;
    }

    // A host that joins another room leaves its own, which empties and goes,
    // while the registry keeps hosting order.
    Join(5, Id(20));
    EXPECT_EQ(maker.FindRoom(Id(5)), nullptr);
    EXPECT_EQ(maker._rooms.size(), Hosts - 1);
    for (std::size_t i = 0; i + 1 < maker._rooms.size(); ++i) {
        EXPECT_EQ(maker._rooms[i]->matchId, maker._matchIds[i]);
    }
    EXPECT_EQ(maker._rooms[5]->matchId, Id(6));

    // The identifier of a dropped room can be hosted again.
    Host(mover, Id(5));
    EXPECT_EQ(RoomsOf(mover), std::vector<std::string>{Id(5)});
    EXPECT_EQ(maker.FindRoom(Id(39))->roomPlayers.size(), 1u);
    EXPECT_EQ(maker.FindRoom(Id(20))->roomPlayers.size(), 2u);
}

// Rooms go in any order (their games end in about hosting order, rooms
// are left while waiting): the identifiers stay beside their rooms, in
// hosting order, and a dropped room is found and listed no more.
TEST_F(MatchMakerRegistryTest, RoomsDroppedInAnyOrderLeaveTheListsInStep) {
    struct Case {
        const char* name;
        std::vector<std::size_t> drops;  // hosts that leave their rooms, in order
    };
    const std::vector<Case> cases = {
        {"oldest first", {0, 1, 2, 3, 4, 5}},
        {"newest first", {39, 38, 37, 36}},
        {"from the middle outwards", {20, 19, 21, 18, 22}},
        {"both ends by turns", {0, 39, 1, 38, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestRoomPlayers hosts{Hosts};
        MatchMaker fresh;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < Hosts; ++i) {
            fresh.HostRoom(hosts[i], "", Id(i));
            expected.push_back(Id(i));
        }
        for (const std::size_t host : c.drops) {
            bool left = false;
            fresh.LeftRoom(hosts[host], Id(host), [&] { left = true; });
            ASSERT_TRUE(left) << host;
            std::erase(expected, Id(host));
            EXPECT_EQ(fresh.FindRoom(Id(host)), nullptr) << host;
        }
        ASSERT_EQ(fresh._rooms.size(), expected.size());
        ASSERT_EQ(fresh._matchIds.size(), expected.size());
        ASSERT_EQ(fresh._waitingRooms.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(fresh._matchIds[i], expected[i]) << i;
            EXPECT_EQ(fresh._rooms[i]->matchId, expected[i]) << i;
            EXPECT_EQ(fresh._waitingRooms[i], fresh._rooms[i]) << i;
            EXPECT_EQ(fresh.FindRoom(expected[i]), fresh._rooms[i]) << i;
        }
    }
}

TEST_F(MatchMakerRegistryTest, AGonePlayersRoomsAreNotLeftOnBehalfOfAnother) {
    Join(Hosts, Id(8));
    players.Drop(Hosts);  // gone without leaving
    // Leaving "every other room" for another player touches none of them.
    maker.LeaveOtherRooms(players[Hosts + 1], "");
    EXPECT_EQ(maker.FindRoom(Id(8))->roomPlayers.size(), 2u);
    EXPECT_EQ(maker._rooms.size(), Hosts);
    Host(Hosts + 1, "OTHER");
    EXPECT_EQ(RoomsOf(Hosts + 1), std::vector<std::string>{"OTHER"});
    // The room's host still leaves it as before; the gone member stays listed.
    maker.LeaveOtherRooms(players[8], "");
    EXPECT_EQ(maker.FindRoom(Id(8))->roomPlayers.size(), 1u);
}

}  // namespace
}  // namespace ballfall
