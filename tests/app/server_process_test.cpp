// End to end: the real program serving headless, two clients over ENet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/desktop.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "online/game_player.h"
#include "online/player_manager.h"
#include "online/player_template.h"
#include "support/free_port.h"

namespace ballfall {
namespace {

using test::FreeUdpPort;

// One client with a world of its own, so that two can run in this process. The world is declared
// before net because net refers to a service created inside it, and members are initialised in
// declaration order. Both templates are registered here, before a test can start the client.
struct ClientWorld {
    ClientWorld()
        : world(engine::World::Settings{}),
          net(world.EmplaceService<engine::NetworkManager>(world)) {
        RegisterPlayerTemplate(net);
        RegisterMatchMakerTemplate(net);
    }
    engine::World world;
    engine::NetworkManager& net;
};

TEST(ServerProcessTest, HeadlessProgramServesClientsAndStopsCleanlyOnSigterm) {
#ifndef BALLFALL_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    const std::uint16_t port = FreeUdpPort();
    const std::string log =
        ::testing::TempDir() + "ballfall_server_" + std::to_string(port) + ".log";
    const std::string portText = std::to_string(port);
    const std::string program = BALLFALL_PROGRAM;
    std::ofstream(log, std::ios::trunc).close();  // the child appends; start empty
    // Stopped and reaped however the test ends.
    e2e::ChildProcess server;
    const auto started = server.Start(program, {"--headless", "--port", portText},
                                      {.environment = e2e::EnvironmentWith({}), .logPath = log});
    ASSERT_FALSE(started.has_value()) << *started;

    // This silences the test's own process; the child is a separate program and still writes the
    // log that is read at the end.
    engine::SetLogOutputEnabled(false);
    ClientWorld first;
    ClientWorld second;
    for (ClientWorld* client : {&first, &second}) {
        client->net.port = port;
        // Two worlds live in this process, so the one meant is made current around the call; the
        // scope ends with each turn of the loop.
        engine::World::Scope scope(client->world);
        ASSERT_TRUE(client->net.StartClient());
    }
    // The server may still be starting: clients that failed to connect retry.
    auto ready = [&] {
        for (ClientWorld* client : {&first, &second}) {
            if (!client->net.IsClientActive()) {
                engine::World::Scope scope(client->world);
                (void)client->net.StartClient();
            }
        }
        // Its own player object and the match maker; the other player is in
        // no room, so out of its sight.
        return first.net.Client()->Objects().Count() == 2 &&
               second.net.Client()->Objects().Count() == 2;
    };
    // Both clients advance only through the Step calls below, on this one thread. The deadline
    // bounds the wait if the server never answers, and the short sleep leaves the processor to the
    // child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        first.world.Step();
        second.world.Step();
        seen = ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(seen) << "each client has its player object and sees the match maker";
    {
        // The singleton is looked up in the current world, so the scope picks the first client's
        // player manager.
        engine::World::Scope scope(first.world);
        ASSERT_NE(PlayerManager::Singleton(), nullptr);
        EXPECT_EQ(PlayerManager::Singleton()->gamePlayer->color.Get(), RoomPlayerColor::Purple);
    }

    // Neither client has disconnected at this point, and neither is stepped again, so the
    // departure looked for in the log comes from the server's side.
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    const std::optional<int> status = server.Wait(e2e::Seconds(10.0));
    ASSERT_TRUE(status.has_value()) << "the server did not stop on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    engine::SetLogOutputEnabled(true);

    // Read only after Wait has returned, when the child has ended and can add no more lines.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Serving on port " + portText), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Connection 1 connected."), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Connection 2 left."), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Server stopped."), std::string::npos) << text.str();
#endif
}

}  // namespace
}  // namespace ballfall
