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
    ASSERT_TRUE(StartServing(server));
    const std::uint16_t port = engine::EnetBoundPort(server.net.Server()->Transport());
    std::array<RealWorld, 2> clients{RealWorld(false), RealWorld(false)};
    std::array<ClientScreen, 2> screens;
    ASSERT_TRUE(StartClients(clients, screens, port));
    PlayOneDropGame(server, clients, screens);
    engine::SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace ballfall::test
