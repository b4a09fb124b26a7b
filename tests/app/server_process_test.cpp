// End to end: the real program serving headless, two clients over ENet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "online/game_player.h"
#include "online/player_manager.h"
#include "online/player_template.h"

extern char** environ;

namespace ballfall {
namespace {

std::uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--headless"),
                               const_cast<char*>("--port"), const_cast<char*>(portText.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    engine::SetLogOutputEnabled(false);
    ClientWorld first;
    ClientWorld second;
    for (ClientWorld* client : {&first, &second}) {
        client->net.port = port;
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
        return first.net.Client()->Objects().Count() == 3 &&
               second.net.Client()->Objects().Count() == 3;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        first.world.Step();
        second.world.Step();
        seen = ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(seen) << "each client has its player object, sees the other and the match maker";
    {
        engine::World::Scope scope(first.world);
        ASSERT_NE(PlayerManager::Singleton(), nullptr);
        EXPECT_EQ(PlayerManager::Singleton()->gamePlayer->color.Get(), RoomPlayerColor::Purple);
    }

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    engine::SetLogOutputEnabled(true);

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
