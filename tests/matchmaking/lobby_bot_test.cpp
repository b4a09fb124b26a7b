/*
 * Lets two bots, one hosting and one joining, play a game through the real lobby and match maker,
 * then checks that both report the same result.
 */
#include "matchmaking/lobby_bot.h"

#include <gtest/gtest.h>

#include "lobby_fixture.h"

namespace ballfall::test {
namespace {

TEST(LobbyBotTest, TwoBotsPlayAWholeGameThroughTheLobby) {
    Lobby lobby;
    LobbyBot host(lobby.h.clients[0]->world, {.role = LobbyBot::Role::Host, .roomName = "Bots"});
    LobbyBot joiner(lobby.h.clients[1]->world,
                    {.role = LobbyBot::Role::Join, .color = RoomPlayerColor::Blue});
    double now = 0.0;
    // Each bot updates with its own client's world current, then one network round carries the
    // effects across. The round limit ends a stuck game, which then fails the checks below.
    for (int i = 0; i < Lobby::MaxRounds && !(host.Finished() && joiner.Finished()); ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            engine::World::Scope scope(lobby.h.clients[c]->world);
            (c == 0 ? host : joiner).Update(now);
        }
        lobby.h.Round();
        now += 0.02;
    }
    ASSERT_TRUE(host.Finished());
    ASSERT_TRUE(joiner.Finished());
    EXPECT_EQ(host.Result(), joiner.Result());
    ASSERT_EQ(host.Result().size(), 2u);
    // The host was given no colour, yet it ends with Purple.
    EXPECT_EQ(host.OwnColor(), RoomPlayerColor::Purple);
    EXPECT_EQ(joiner.OwnColor(), RoomPlayerColor::Blue);
    EXPECT_EQ(host.FinalLine(), joiner.FinalLine());
    const std::string outcomes = host.OutcomeLine() + "/" + joiner.OutcomeLine();
    EXPECT_TRUE(outcomes == "outcome win/outcome lose" || outcomes == "outcome lose/outcome win" ||
                outcomes == "outcome draw/outcome draw")
        << outcomes;
    // The finished room stays in the match maker's list, marked Finished.
    EXPECT_EQ(lobby.maker->_rooms.size(), 1u);
    EXPECT_EQ(lobby.maker->_rooms[0]->roomStatus, RoomStatus::Finished);
}

}  // namespace
}  // namespace ballfall::test
