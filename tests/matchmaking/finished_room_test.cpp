// After a game the room is gone and its players are lobby players again:
// their result screens show the true final scores, they stop seeing each
// other, and they idle out like anyone in the lobby.

#include <gtest/gtest.h>

#include "lobby_fixture.h"

namespace ballfall::test {
namespace {

void RegisterShortIdle(engine::NetworkManager& net) {
    RegisterLobbyGame(net);
    net.limits.idleMicros = 60'000'000;  // a minute
}

class FinishedRoom : public Lobby {
public:
    FinishedRoom() : Lobby(2, &RegisterShortIdle) {
        FullRoom();
        Begin(0);
        h.Settle(3);
    }
    // Client c still has its copy of player p's object.
    bool Sees(std::size_t c, std::size_t p) { return h.CopyOn(c, h.ServerPlayer(p)) != nullptr; }
    // Game time passes on every world (50 rounds a second).
    void PassSeconds(int seconds) {
        for (int r = 0; r < seconds * 50; ++r) h.Round();
    }
};

TEST(FinishedRoomTest, ResultsHoldTheFinalScoresThenThePlayersNoLongerSeeEachOther) {
    FinishedRoom lobby;
    ASSERT_TRUE(lobby.Sees(0, 1));
    ASSERT_TRUE(lobby.PlayToTheEnd());
    lobby.h.Settle();

    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto& result = lobby.screens[c].results.back();
        ASSERT_EQ(result.size(), 2u);
        // The scores as the server finished them, not a step older.
        for (std::size_t p = 0; p < 2; ++p) {
            const GamePlayer& player = lobby.ServerGamePlayer(p);
            EXPECT_EQ(result[p].color, player.color.Get());
            EXPECT_EQ(result[p].previousScore, player.previousScore.Get());
            EXPECT_GT(result[p].previousScore, 0);
        }
        EXPECT_FALSE(lobby.Sees(c, 1 - c)) << "the rival's object is gone";
        EXPECT_TRUE(lobby.Sees(c, c)) << "its own stays";
    }

    // Back in the lobby they play on as anyone: a new room, a new rival.
    lobby.Host(0, "Again");
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    ASSERT_FALSE(id.empty());
    lobby.Join(1, id);
    EXPECT_EQ(lobby.ServerRoom(id)->roomPlayers.size(), 2u);
    EXPECT_TRUE(lobby.Sees(0, 1));
}

TEST(FinishedRoomTest, ItsSilentPlayersIdleOutOfTheLobby) {
    FinishedRoom lobby;
    ASSERT_TRUE(lobby.PlayToTheEnd());
    lobby.PassSeconds(30);
    lobby.Do(0, [](RoomPlayer& p) { p.GetAllRooms(); });  // player 0 is active
    lobby.PassSeconds(40);
    engine::NetworkServer& server = lobby.h.Server();
    EXPECT_NE(server.PlayerObject(1), nullptr) << "listed 40 s ago";
    EXPECT_EQ(server.PlayerObject(2), nullptr) << "silent for a minute since the game";
    EXPECT_TRUE(lobby.h.server->LoggedContaining("Dropping connection 2: idle for 60 s"));
}

}  // namespace
}  // namespace ballfall::test
