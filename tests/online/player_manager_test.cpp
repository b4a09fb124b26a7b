#include "online/player_manager.h"

#include <gtest/gtest.h>

#include "../engine/net/net_test_support.h"
#include "matchmaking/room_player.h"
#include "online/auto_connect.h"
#include "online/game_player.h"
#include "online/player_template.h"

namespace ballfall {
namespace {

using engine::testing::NetHarness;

void RegisterGameTemplates(engine::NetworkManager& net) { RegisterPlayerTemplate(net); }

TEST(PlayerManagerTest, PartsAreFoundOnTheSameObjectInIndexOrder) {
    NetHarness h(1, &RegisterGameTemplates);
    engine::NetworkObject& player = h.ServerPlayer(0);
    auto* manager = player.GetComponent<PlayerManager>();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->roomPlayer, player.ComponentAt(1));
    EXPECT_EQ(manager->gamePlayer, player.ComponentAt(2));
    EXPECT_EQ(manager->matchComponent, player.ComponentAt(3));
    EXPECT_EQ(manager->roomPlayer->playerManager, manager);
    EXPECT_EQ(manager->gamePlayer->playerManager, manager);
}

TEST(PlayerManagerTest, OnlyTheClientsOwnPlayerObjectSetsTheSingleton) {
    NetHarness h(2, &RegisterGameTemplates);
    for (std::size_t c = 0; c < 2; ++c) {
        engine::World::Scope scope(h.clients[c]->world);
        ASSERT_NE(h.CopyOn(c, h.ServerPlayer(1 - c)), nullptr) << "sees the other player";
        PlayerManager* singleton = PlayerManager::Singleton();
        ASSERT_NE(singleton, nullptr);
        EXPECT_EQ(&singleton->Object(), h.Client(c).LocalPlayer());
    }
    engine::World::Scope scope(h.server->world);
    EXPECT_EQ(PlayerManager::Singleton(), nullptr) << "not used on the server";
}

TEST(PlayerManagerTest, GamePlayerAndRoomPlayerFieldsReplicate) {
    NetHarness h(2, &RegisterGameTemplates);
    auto* game = h.ServerPlayer(0).GetComponent<GamePlayer>();
    game->color = RoomPlayerColor::Red;
    game->SetScore(30);
    game->previousScore = 120;
    h.ServerPlayer(0).GetComponent<RoomPlayer>()->matchId = "AB12C";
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

TEST(AutoConnectTest, ConnectsAtStartUnlessHeadless) {
    engine::MemoryNetwork network;
    struct Case {
        bool headless;
        bool connects;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        engine::testing::NetWorld w(c.headless);
        w.net.SetTransports(nullptr, [&network] { return network.MakeClient(); });
        engine::World::Scope scope(w.world);
        AutoConnect start(&w.net);
        start.Start();
        EXPECT_EQ(w.net.IsClientActive(), c.connects) << "headless " << c.headless;
        start.StartClientToServer();
        EXPECT_TRUE(w.net.IsClientActive()) << "on demand, even headless";
        w.net.StopClient();
    }
}

}  // namespace
}  // namespace ballfall
