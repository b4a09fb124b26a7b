#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "online_game_fixture.h"
#include "support/free_port.h"
#include "support/ws_client.h"

namespace ballfall::test {
namespace {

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

// A whole (one-drop) game on one server between a desktop client (ENet, UDP)
// and a browser's (WebSocket, TCP), on 127.0.0.1: they meet in one game, and
// both see the same turns and the same final scores.
TEST(OnlineGameWebSocketTest, ADesktopAndABrowserClientPlayOneGame) {
    engine::SetLogOutputEnabled(false);
    const std::vector<std::string> rows = {"S", ".", "."};
    RealWorld server(true);
    server.net.port = FreeUdpPort();
    server.net.webSocketPort = FreeTcpPort();
    {
        engine::World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
    }
    const std::uint16_t port = server.net.port;
    const std::uint16_t wsPort = server.net.webSocketPort;
    std::array<RealWorld, 2> clients{RealWorld(false), RealWorld(false)};
    std::array<ClientScreen, 2> screens;
    clients[1].net.SetTransports(nullptr,
                                 [wsPort] { return std::make_unique<WsTestClient>(wsPort); });
    for (std::size_t c = 0; c < 2; ++c) {
        clients[c].net.serverAddress = "127.0.0.1";
        clients[c].net.port = port;
        screens[c].Attach(clients[c].world);
        engine::World::Scope scope(clients[c].world);
        ASSERT_TRUE(clients[c].net.StartClient());
    }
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
    engine::SetLogOutputEnabled(true);
}

// The server's own bounds on a connection's messages hold for a WebSocket
// connection as for ENet: a flood of unknown messages in one packet drops it
// (by the refusal bound, which comes before the per-step one).
TEST(OnlineGameWebSocketTest, AFloodOfMessagesDropsAWebSocketConnection) {
    engine::SetLogOutputEnabled(false);
    RealWorld server(true);
    server.net.port = FreeUdpPort();
    server.net.webSocketPort = FreeTcpPort();
    {
        engine::World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
    }
    WsTestClient client(server.net.webSocketPort);
    ASSERT_TRUE(client.Connect());
    std::vector<engine::TransportEvent> events;
    auto count = [&events](engine::TransportEvent::Kind kind) {
        return std::count_if(events.begin(), events.end(),
                             [kind](const auto& e) { return e.kind == kind; });
    };
    auto pump = [&](engine::TransportEvent::Kind kind) {
        return StepUntil({&server}, [&] {
            client.Flush();
            client.Poll(events);
            return count(kind) > 0;
        });
    };
    ASSERT_TRUE(pump(engine::TransportEvent::Kind::Connected));
    std::vector<std::uint8_t> flood;
    for (std::size_t i = 0; i <= engine::NetworkServer::MaxMessagesPerStep; ++i)
        flood.insert(flood.end(), {1, 0, 0, 0, 0});  // length 1, one byte
    client.Send(flood);
    EXPECT_TRUE(pump(engine::TransportEvent::Kind::Disconnected));
    const auto& log = server.world.LogRecords();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const engine::LogRecord& r) {
        return r.message.find("Dropping connection") != std::string::npos;
    }));
    engine::World::Scope scope(server.world);
    server.net.StopServer();
    engine::SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace ballfall::test
