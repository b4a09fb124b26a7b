#include "engine/net/server_loop.h"

#include <gtest/gtest.h>

#include "engine/net/network_manager.h"
#include "engine/routines.h"
#include "engine/world.h"

namespace engine {
namespace {

// A transport that never has traffic; its waits advance a manual clock, so
// the loop's sleeps can be read back exactly.
class SleepRecorder final : public ServerTransport {
public:
    SleepRecorder(ManualClock& clock, std::vector<Micros>& waits) : _clock(clock), _waits(waits) {}
    bool Start() override { return true; }
    void Stop() override {}
    void Poll(std::vector<TransportEvent>&) override {}
    void Send(ConnectionId, std::vector<std::uint8_t>) override {}
    void Disconnect(ConnectionId, CloseReason) override {}
    void Wait(Micros timeout) override {
        _waits.push_back(timeout);
        _clock.AdvanceMicros(timeout);
    }

private:
    ManualClock& _clock;
    std::vector<Micros>& _waits;
};

Routine Ticks(std::vector<double>& times, World& world) {
    for (int i = 0; i < 3; ++i) {
        co_await WaitSeconds{0.01f};
        times.push_back(world.Time());
    }
}

TEST(ServerLoopTest, SleepsUntilTheNextRoutineIsDueAndNoLongerThanATenth) {
    ManualClock clock;
    World world({.headless = true, .clock = &clock});
    World::Scope scope(world);
    std::vector<Micros> waits;
    auto& net = world.EmplaceService<NetworkManager>(world);
    net.SetTransports([&] { return std::make_unique<SleepRecorder>(clock, waits); }, nullptr);
    ASSERT_TRUE(net.StartServer());

    std::vector<double> times;
    RoutineHost host(world.Routines());
    world.Step();  // the routine starts on a running world
    host.Start(Ticks(times, world));
    int steps = 0;
    RunServerLoop(world, *net.Server(), [&] { return ++steps > 6; });

    // Each 0.01 s wait is slept exactly, then the loop idles in 0.1 s sleeps.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.01, 1e-6);
    EXPECT_NEAR(times[2], 0.03, 1e-6);
    ASSERT_GE(waits.size(), 4u);
    EXPECT_EQ(waits[0], 10'000);
    EXPECT_EQ(waits[1], 10'000);
    EXPECT_EQ(waits[2], 10'000);
    EXPECT_EQ(waits[3], 100'000);
    for (Micros wait : waits) EXPECT_GT(wait, 0) << "never spins";
    EXPECT_FALSE(net.IsServerActive()) << "the loop stops the server when asked to";
}

}  // namespace
}  // namespace engine
