#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "online/online_limits.h"
#include "online/seat_resumer.h"
#include "real_socket_game.h"
#include "support/free_port.h"
#include "support/ws_client.h"

namespace ballfall::test {
namespace {

// Starts a server for desktops (ENet) and browsers (WebSocket) on free ports.
bool ServeDesktopsAndBrowsers(RealWorld& server) {
    server.net.port = FreeUdpPort();
    server.net.webSocketPort = FreeTcpPort();
    return StartServing(server);
}

// A whole (one-drop) game on one server between a desktop client (ENet, UDP)
// and a browser's (WebSocket, TCP), on 127.0.0.1: they meet in one game, and
// both see the same turns and the same final scores.
TEST(OnlineGameWebSocketTest, ADesktopAndABrowserClientPlayOneGame) {
    engine::SetLogOutputEnabled(false);
    RealWorld server(true);
    ASSERT_TRUE(ServeDesktopsAndBrowsers(server));
    const std::uint16_t port = server.net.port;
    const std::uint16_t wsPort = server.net.webSocketPort;
    std::array<RealWorld, 2> clients{RealWorld(false), RealWorld(false)};
    std::array<ClientScreen, 2> screens;
    clients[1].net.SetTransports(nullptr,
                                 [wsPort] { return std::make_unique<WsTestClient>(wsPort); });
    ASSERT_TRUE(StartClients(clients, screens, port));
    PlayOneDropGame(server, clients, screens);
    engine::SetLogOutputEnabled(true);
}

// A browser whose server shuts down hears that it closes and, holding a
// resume token, does not try to come back to it.
TEST(OnlineGameWebSocketTest, ABrowserDoesNotResumeAgainstAServerThatStops) {
    engine::SetLogOutputEnabled(false);
    RealWorld server(true);
    server.net.port = FreeUdpPort();
    server.net.webSocketPort = FreeTcpPort();
    {
        engine::World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
        EnableOnlineLimits(server.world, OnlineLimits{});
    }
    const std::uint16_t wsPort = server.net.webSocketPort;
    RealWorld client(false);
    client.net.SetTransports(nullptr, [wsPort] { return std::make_unique<WsTestClient>(wsPort); });
    SeatResumer* resumer = nullptr;
    {
        engine::World::Scope scope(client.world);
        resumer = &ConnectSeatResumer(client.world);
        ASSERT_TRUE(client.net.StartClient());
    }
    ASSERT_TRUE(StepUntil({&server, &client}, [&] { return !resumer->Token().empty(); }));
    {
        engine::World::Scope scope(server.world);
        server.net.StopServer();
    }
    auto logged = [&](std::string_view text) {
        const auto& log = client.world.LogRecords();
        return std::any_of(log.begin(), log.end(), [&](const engine::LogRecord& r) {
            return r.message.find(text) != std::string::npos;
        });
    };
    ASSERT_TRUE(StepUntil({&client}, [&] {
        return logged("The server closed the connection.") ||
               logged("Disconnected from the server.");
    }));
    client.world.Step();
    EXPECT_TRUE(logged("The server closed the connection."));
    EXPECT_FALSE(logged("reconnecting to resume"));
    EXPECT_FALSE(resumer->IsResuming());
    engine::World::Scope scope(client.world);
    client.net.StopClient();
    engine::SetLogOutputEnabled(true);
}

// The server's own bounds on a connection's messages hold for a WebSocket
// connection as for ENet: a flood of unknown messages in one packet drops it
// (by the refusal bound, which comes before the per-step one).
TEST(OnlineGameWebSocketTest, AFloodOfMessagesDropsAWebSocketConnection) {
    engine::SetLogOutputEnabled(false);
    RealWorld server(true);
    ASSERT_TRUE(ServeDesktopsAndBrowsers(server));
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
