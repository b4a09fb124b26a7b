/*
 * Checks that the parts of a player's object are linked, that the object replicates to the right
 * clients, and when a client connects by itself. The harness runs a server and one to three
 * clients; tests change components of the server's player objects, let the worlds settle or run a
 * round, and then look at the clients' copies. Which copies exist depends on the identifier in
 * each object's match component, so tests that need players to see each other first put them in
 * one match. The connection test uses single worlds over an in-memory network.
 */
#include "online/player_manager.h"

#include <gtest/gtest.h>

#include "../engine/net/net_test_support.h"
#include "matchmaking/match_id.h"
#include "matchmaking/room_player.h"
#include "online/auto_connect.h"
#include "online/game_player.h"
#include "online/player_template.h"

namespace ballfall {
namespace {

using engine::testing::NetHarness;

void RegisterGameTemplates(engine::NetworkManager& net) { RegisterPlayerTemplate(net); }

// Puts the players' objects in one match, as hosting and joining a room do.
void InOneMatch(NetHarness& h, std::size_t players, std::string_view matchId = "AB12C") {
    // Only the first players are moved: with three clients and a count of 2, player 2 keeps its
    // identifier.
    for (std::size_t p = 0; p < players; ++p) {
        h.ServerPlayer(p).GetComponent<engine::MatchComponent>()->SetMatchId(
            Utils::ToGuid(matchId));
    }
    h.Settle();
}

TEST(PlayerManagerTest, PartsAreFoundOnTheSameObjectInIndexOrder) {
    NetHarness h(1, &RegisterGameTemplates);
    engine::NetworkObject& player = h.ServerPlayer(0);
    auto* manager = player.GetComponent<PlayerManager>();
    ASSERT_NE(manager, nullptr);
    // The indexes fix the order of components in the template: one inserted before these would
    // shift them and fail here.
    EXPECT_EQ(manager->roomPlayer, player.ComponentAt(1));
    EXPECT_EQ(manager->gamePlayer, player.ComponentAt(2));
    EXPECT_EQ(manager->matchComponent, player.ComponentAt(3));
    EXPECT_EQ(manager->roomPlayer->playerManager, manager);
    EXPECT_EQ(manager->gamePlayer->playerManager, manager);
}

TEST(PlayerManagerTest, OnlyTheClientsOwnPlayerObjectSetsTheSingleton) {
    NetHarness h(2, &RegisterGameTemplates);
    InOneMatch(h, 2);
    for (std::size_t c = 0; c < 2; ++c) {
        engine::World::Scope scope(h.clients[c]->world);
        ASSERT_NE(h.CopyOn(c, h.ServerPlayer(1 - c)), nullptr) << "sees the other player";
        PlayerManager* singleton = PlayerManager::Singleton();
        ASSERT_NE(singleton, nullptr);
        // Both player objects exist on this client, so this shows that the other player's object
        // did not take the singleton.
        EXPECT_EQ(&singleton->Object(), h.Client(c).LocalPlayer());
    }
    engine::World::Scope scope(h.server->world);
    EXPECT_EQ(PlayerManager::Singleton(), nullptr) << "not used on the server";
}

TEST(PlayerManagerTest, GamePlayerAndRoomPlayerFieldsReplicate) {
    NetHarness h(2, &RegisterGameTemplates);
    InOneMatch(h, 2);
    auto* game = h.ServerPlayer(0).GetComponent<GamePlayer>();
    game->color = RoomPlayerColor::Red;
    game->SetScore(30);
    game->previousScore = 120;
    h.ServerPlayer(0).GetComponent<RoomPlayer>()->matchId = "AB12C";
    // Read before the round, which sends the changes. 7 is 1 + 2 + 4 for the three fields of the
    // game player; matchId belongs to another component and is not counted.
    EXPECT_EQ(game->DirtyMask(), 7u);
    h.Round();
    for (std::size_t c = 0; c < 2; ++c) {
        engine::NetworkObject* copy = h.CopyOn(c, h.ServerPlayer(0));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetComponent<GamePlayer>()->color.Get(), RoomPlayerColor::Red);
        EXPECT_EQ(copy->GetComponent<GamePlayer>()->GetScore(), 30);
        EXPECT_EQ(copy->GetComponent<GamePlayer>()->previousScore.Get(), 120);
        EXPECT_EQ(copy->GetComponent<RoomPlayer>()->matchId.Get(), "AB12C");
    }
}

// Lobby players never need each other's objects: with thousands of them each
// would receive all the others' (and their fields, refused identifiers
// included).
TEST(PlayerManagerTest, APlayerInNoRoomIsSeenByItsOwnClientOnly) {
    NetHarness h(3, &RegisterGameTemplates);
    auto sees = [&](std::size_t c, std::size_t p) {
        return h.CopyOn(c, h.ServerPlayer(p)) != nullptr;
    };
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(sees(c, p), c == p) << c << " sees " << p;
    }
    InOneMatch(h, 2);  // 0 and 1 are in a room; 2 stays in the lobby
    EXPECT_TRUE(sees(0, 1));
    EXPECT_TRUE(sees(1, 0));
    EXPECT_FALSE(sees(2, 0));
    EXPECT_FALSE(sees(0, 2));

    // Back in no room (the identifier a departure gives), 1 is out of sight again.
    h.ServerPlayer(1).GetComponent<engine::MatchComponent>()->SetMatchId(Utils::ToGuid(""));
    // Players 1 and 2 now hold equal identifiers, yet must not see each other: sharing the
    // identifier of no room is not sharing a match.
    h.ServerPlayer(2).GetComponent<engine::MatchComponent>()->SetMatchId(Utils::ToGuid(""));
    h.Settle();
    EXPECT_FALSE(sees(0, 1));
    EXPECT_FALSE(sees(1, 0));
    EXPECT_FALSE(sees(1, 2));
    EXPECT_FALSE(sees(2, 1));
    EXPECT_TRUE(sees(1, 1));
    EXPECT_TRUE(sees(2, 2));
}

TEST(AutoConnectTest, ConnectsAtStartUnlessHeadless) {
    engine::MemoryNetwork network;
    struct Case {
        bool headless;
        bool connects;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        engine::testing::NetWorld w(c.headless);
        // The factory keeps a reference to the network, which is declared outside the loop and so
        // outlives both worlds.
        w.net.SetTransports(nullptr, [&network] { return network.MakeClient(); });
        engine::World::Scope scope(w.world);
        AutoConnect start(&w.net);
        start.Start();
        EXPECT_EQ(w.net.IsClientActive(), c.connects) << "headless " << c.headless;
        // In the second case the client is already active, and this call must leave it so.
        start.StartClientToServer();
        EXPECT_TRUE(w.net.IsClientActive()) << "on demand, even headless";
        w.net.StopClient();
    }
}

}  // namespace
}  // namespace ballfall
