#pragma once

// Worlds on the real clock over real sockets on 127.0.0.1, and the one-drop
// game that the ENet and WebSocket tests both play through them.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "online_game_fixture.h"

namespace ballfall::test {

// A world on the real clock with the game's templates.
struct RealWorld {
    explicit RealWorld(bool headless)
        : world({.headless = headless, .recordLog = true}),
          net(world.EmplaceService<engine::NetworkManager>(world)) {
        RegisterOnlineGame(net);
    }
    engine::World world;
    engine::NetworkManager& net;
};

// Steps every world until `done` holds, for at most 10 s of real time.
template <class Condition>
bool StepUntil(const std::vector<RealWorld*>& worlds, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (RealWorld* w : worlds) w->world.Step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Starts serving on the server's ports; false when it cannot.
inline bool StartServing(RealWorld& server) {
    engine::World::Scope scope(server.world);
    return server.net.StartServer();
}

// Points both clients at 127.0.0.1:`port`, gives each its screen and starts
// them (over the transports they were given); false when one cannot start.
inline bool StartClients(std::array<RealWorld, 2>& clients, std::array<ClientScreen, 2>& screens,
                         std::uint16_t port) {
    for (std::size_t c = 0; c < 2; ++c) {
        clients[c].net.serverAddress = "127.0.0.1";
        clients[c].net.port = port;
        screens[c].Attach(clients[c].world);
        engine::World::Scope scope(clients[c].world);
        if (!clients[c].net.StartClient()) return false;
    }
    return true;
}

// With the server serving and both clients started: the server begins a game
// on a 1 x 3 board, client 0 drops its ball, and both clients must see the
// same turn and the same final scores, then the game gone; the worlds stop.
inline void PlayOneDropGame(RealWorld& server, std::array<RealWorld, 2>& clients,
                            std::array<ClientScreen, 2>& screens) {
    const std::vector<std::string> rows = {"S", ".", "."};
    const std::vector<RealWorld*> all{&server, &clients[0], &clients[1]};
    ASSERT_TRUE(StepUntil(all, [&] {
        return clients[0].net.Client()->LocalPlayer() && clients[1].net.Client()->LocalPlayer();
    }));

    ServerGame game;
    {
        engine::World::Scope scope(server.world);
        // Client c's player object on the server.
        auto serverPlayer = [&](std::size_t c) {
            return server.net.Server()->Objects().Find(
                clients[c].net.Client()->LocalPlayer()->GetNetId());
        };
        engine::NetworkObject* first = serverPlayer(0);
        engine::NetworkObject* second = serverPlayer(1);
        ASSERT_TRUE(first && second);
        second->GetComponent<GamePlayer>()->color = RoomPlayerColor::Blue;
        game = BeginServerGame(server.net, {first, second}, rows, {}, "E2E01");
    }
    const engine::NetId managerId = game.objects[0].lock()->GetNetId();
    auto seesGame = [&](std::size_t c) {
        return clients[c].net.Client()->Objects().Find(managerId) != nullptr;
    };
    ASSERT_TRUE(StepUntil(all, [&] { return seesGame(0) && seesGame(1); }));
    for (std::size_t c = 0; c < 2; ++c) {
        engine::World::Scope scope(clients[c].world);
        const TextBoard copy = MakeBoard(rows);
        screens[c].board->CreateGrids(1, 3, copy.gridInfos);
    }
    ASSERT_TRUE(StepUntil(all, [&] { return !screens[0].currentPlayerTexts.empty(); }));

    {
        engine::World::Scope scope(clients[0].world);
        PlayerManager::Singleton()->gamePlayer->FallBall();
    }
    ASSERT_TRUE(
        StepUntil(all, [&] { return !screens[0].results.empty() && !screens[1].results.empty(); }));
    const std::vector<ClientScreen::Result> expected{{RoomPlayerColor::Purple, 10, 0},
                                                     {RoomPlayerColor::Blue, 0, 0}};
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(screens[c].results[0], expected) << "client " << c;
        EXPECT_EQ(screens[c].currentPlayerTexts[0], "Purple");
    }
    EXPECT_TRUE(StepUntil(all, [&] { return !seesGame(0) && !seesGame(1); })) << "gone everywhere";

    for (auto& client : clients) {
        engine::World::Scope scope(client.world);
        client.net.StopClient();
    }
    engine::World::Scope scope(server.world);
    server.net.StopServer();
}

}  // namespace ballfall::test
