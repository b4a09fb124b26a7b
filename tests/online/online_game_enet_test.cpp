#include <gtest/gtest.h>

#include "engine/net/enet_transport.h"
#include "real_socket_game.h"

namespace ballfall::test {
namespace {

// A whole (one-drop) game between two clients and a server on 127.0.0.1.
TEST(OnlineGameEnetTest, AWholeGameOverLoopback) {
    engine::SetLogOutputEnabled(false);
    RealWorld server(true);
    server.net.port = 0;
    {
        engine::World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
    }
    const std::uint16_t port = engine::EnetBoundPort(server.net.Server()->Transport());
    std::array<RealWorld, 2> clients{RealWorld(false), RealWorld(false)};
    std::array<ClientScreen, 2> screens;
    for (std::size_t c = 0; c < 2; ++c) {
        clients[c].net.serverAddress = "127.0.0.1";
        clients[c].net.port = port;
        screens[c].Attach(clients[c].world);
        engine::World::Scope scope(clients[c].world);
        ASSERT_TRUE(clients[c].net.StartClient());
    }
    PlayOneDropGame(server, clients, screens);
    engine::SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace ballfall::test
