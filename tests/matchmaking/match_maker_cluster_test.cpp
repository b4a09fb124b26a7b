// The match maker as one server of a cluster, through its cluster hooks
// (here fakes that answer when the test says): identifiers claimed across
// servers, joins of rooms served elsewhere, and the shared room list.
#include <gtest/gtest.h>

#include <functional>

#include "lobby_fixture.h"
#include "matchmaking/server_move.h"

namespace ballfall::test {
namespace {

// Puts fakes in place of the match maker's cluster hooks: a claim stays open until the test
// answers it, a locate is answered within the call, and a dropped room is only recorded.
class MatchMakerClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        lobby.maker->cluster.claim = [this](const std::string& id,
                                            MatchMaker::Cluster::Claimed answer) {
            // The answer is stored and not called, which leaves the host request pending until
            // AnswerClaims runs.
            claims.emplace_back(id, std::move(answer));
        };
        lobby.maker->cluster.locate = [this](const std::string& id,
                                             MatchMaker::Cluster::Located answer) {
            answer(id == "REMOTE" ? "10.0.0.2:7777" : "");
        };
        lobby.maker->cluster.dropped = [this](const std::string& id) { dropped.push_back(id); };
    }
    void AnswerClaims(bool free) {
        engine::World::Scope scope(lobby.h.server->world);
        // The list is emptied before the answers run, so each claim is answered once, and a claim
        // raised by an answer goes into the fresh list and not into the one being walked. The
        // server's world must be current because the answers act on its rooms.
        for (auto& [id, answer] : std::exchange(claims, {})) answer(free);
    }

    // Before the lobby: its teardown still calls the hooks that fill these.
    std::vector<std::pair<std::string, MatchMaker::Cluster::Claimed>> claims;
    std::vector<std::string> dropped;
    Lobby lobby{3};
};

TEST_F(MatchMakerClusterTest, AHostWaitsForTheClusterAndATakenIdentifierIsRefused) {
    lobby.Host(0);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_TRUE(lobby.maker->_rooms.empty()) << "nothing is hosted before the answer";
    // One answer settles the pending host either way: false refuses the identifier as a duplicate,
    // and true, further down, registers the room and records when it was hosted.
    AnswerClaims(false);
    lobby.h.Round();
    EXPECT_TRUE(lobby.maker->_rooms.empty());
    EXPECT_TRUE(lobby.ClientLogged(0, MatchMaker::DuplicatedMatchId));

    lobby.Host(1);
    AnswerClaims(true);
    lobby.h.Round();
    ASSERT_EQ(lobby.maker->_rooms.size(), 1u);
    EXPECT_EQ(lobby.screens[1].TakeCalls().back(), "TargetHostRoom");
    EXPECT_GT(lobby.maker->HostedAt(lobby.maker->_rooms[0]->matchId), 0);
}

TEST_F(MatchMakerClusterTest, AClaimAnsweredAfterTheRequesterLeftHostsNothing) {
    lobby.Host(0);
    // Vanish takes a connection number, so 1 is client 0. The round after it lets the server
    // handle the departure before the claim is answered; the stored answer then outlives its
    // requester and must not register a room for it.
    lobby.h.network.Vanish(1);
    lobby.h.Round();
    AnswerClaims(true);
    lobby.h.Round();
    EXPECT_TRUE(lobby.maker->_rooms.empty());
}

TEST_F(MatchMakerClusterTest, JoiningARoomServedElsewhereMovesTheClientThere) {
    lobby.Join(0, "REMOTE");
    EXPECT_EQ(lobby.screens[0].TakeCalls(), std::vector<std::string>{"TargetJoinElsewhere"});
    EXPECT_EQ(lobby.ServerRoomPlayer(0).matchId.Get(), "") << "in no room on this server";
    // A pending move is kept per world, so it is read with the client's world current and not the
    // server's.
    engine::World::Scope scope(lobby.h.clients[0]->world);
    const ServerMove* move = ServerMove::Pending();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->pendingMatchId, "REMOTE");
    EXPECT_EQ(move->address, "10.0.0.2:7777");
}

TEST_F(MatchMakerClusterTest, AClientThatMovedJoinsTheRoomAsSoonAsItArrives) {
    lobby.Host(0);
    AnswerClaims(true);
    lobby.h.Round();
    const std::string id = lobby.maker->_rooms.at(0)->matchId;
    // The in-memory network has one server: the move reconnects to it.
    ASSERT_TRUE(MoveToServer(lobby.h.clients[1]->world, "127.0.0.1:7777", id));
    // No join is sent by the test: the identifier carried by the move is what brings the client
    // into the room after it reconnects. The move is used up by then, as the last check shows.
    lobby.h.Settle(4);
    EXPECT_EQ(lobby.ServerRoom(id)->roomPlayers.size(), 2u);
    engine::World::Scope scope(lobby.h.clients[1]->world);
    EXPECT_EQ(ServerMove::Pending(), nullptr);
}

TEST_F(MatchMakerClusterTest, AnUnknownRoomIsRefusedAsOnOneServer) {
    // The locate fake knows only REMOTE, so this join ends in the same refusal, with the
    // identifier in it, that a lone server gives.
    lobby.Join(0, "NOWHERE");
    EXPECT_TRUE(lobby.ClientLogged(0, "MatchMaker_RoomNotFound NOWHERE"));
}

TEST_F(MatchMakerClusterTest, TheListHoldsEveryServersWaitingRoomsNewestFirstAndBounded) {
    lobby.Host(0, "here");
    AnswerClaims(true);
    lobby.h.Round();
    // The local room's hosting time is the reference point: the remote rooms are placed 1000
    // before and after it, so the expected order does not depend on the clock.
    const std::int64_t hereAt = lobby.maker->HostedAt(lobby.maker->_rooms.at(0)->matchId);
    auto remote = [](const char* name) {
        auto room = std::make_shared<Room>();
        room->roomName = name;
        room->matchId = name;
        return room;
    };
    lobby.maker->cluster.otherRooms = [&] {
        return std::vector<std::pair<std::int64_t, RoomPtr>>{{hereAt + 1000, remote("newer")},
                                                             {hereAt - 1000, remote("older")}};
    };
    lobby.maker->limits.roomListMax = 2;
    lobby.Do(2, [](RoomPlayer& p) { p.GetAllRooms(); });
    ASSERT_EQ(lobby.screens[2].lists.size(), 1u);
    const auto& listed = lobby.screens[2].lists[0];
    // One local and two remote rooms meet a bound of 2. The merged list starts with the newest, so
    // "older" is the one cut, whichever server holds it.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->roomName, "newer");
    EXPECT_EQ(listed[1]->roomName.rfind("here", 0), 0u);
}

TEST_F(MatchMakerClusterTest, ADroppedRoomIsReleasedInTheCluster) {
    lobby.Host(0);
    AnswerClaims(true);
    lobby.h.Round();
    const std::string id = lobby.maker->_rooms.at(0)->matchId;
    lobby.Leave(0);
    // Comparing the whole list shows that the room is released once and that no other identifier
    // is released with it.
    EXPECT_EQ(dropped, std::vector<std::string>{id});
}

}  // namespace
}  // namespace ballfall::test
