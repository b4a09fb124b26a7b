#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/net/enet_transport.h"
#include "net_test_support.h"

namespace engine::testing {
namespace {

// Real worlds on real clocks over ENet on 127.0.0.1, stepped until a
// condition holds or a few seconds pass.
class EnetWorld {
public:
    EnetWorld(bool headless)
        : world({.headless = headless, .recordLog = true}),
          net(world.EmplaceService<NetworkManager>(world)) {
        RegisterTestTemplates(net);
    }
    World world;
    NetworkManager& net;
};

template <class Condition>
bool StepUntil(std::vector<EnetWorld*> worlds, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        for (EnetWorld* w : worlds) w->world.Step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(EnetTransportTest, CommandAndTargetCallRoundTripOnLoopback) {
    SetLogOutputEnabled(false);
    EnetWorld server(true);
    server.net.port = 0;  // any free port
    {
        World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
    }
    const std::uint16_t port = EnetBoundPort(server.net.Server()->Transport());
    ASSERT_NE(port, 0);

    EnetWorld a(false);
    EnetWorld b(false);
    for (EnetWorld* client : {&a, &b}) {
        client->net.serverAddress = "127.0.0.1";
        client->net.port = port;
        World::Scope scope(client->world);
        ASSERT_TRUE(client->net.StartClient());
    }
    auto bothSeeBoth = [&] {
        return a.net.Client()->LocalPlayer() && b.net.Client()->LocalPlayer() &&
               a.net.Client()->Objects().Count() == 2 && b.net.Client()->Objects().Count() == 2;
    };
    ASSERT_TRUE(StepUntil({&server, &a, &b}, bothSeeBoth));

    Probe& own = *a.net.Client()->LocalPlayer()->GetComponent<Probe>();
    {
        World::Scope scope(a.world);
        own.Send(&Probe::CmdAdd, 5);
    }
    ASSERT_TRUE(StepUntil({&server, &a, &b}, [&] { return !own.echoes.empty(); }));
    EXPECT_EQ(own.echoes, std::vector<std::string>{"added 5"});
    EXPECT_EQ(own.countSeenByEcho, std::vector<std::int32_t>{5});

    // A client that goes away is a departure on the server and leaves b's view.
    {
        World::Scope scope(a.world);
        a.net.StopClient();
    }
    ASSERT_TRUE(StepUntil({&server, &b}, [&] { return b.net.Client()->Objects().Count() == 1; }));
    EXPECT_EQ(server.net.Server()->Connections().size(), 1u);
    SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace engine::testing
