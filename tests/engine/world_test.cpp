/*
 * Checks what a World provides to the code it runs: singletons looked up through the current
 * world, phases in a fixed order, posted and deferred work, clocks and a record of log lines;
 * seeded random numbers are checked as well. A world becomes current while it steps or while a
 * Scope names it, which lets several live in one process. Where time matters, a ManualClock
 * supplies it.
 */
#include "engine/world.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

struct Registry {
    int id = 0;
};

TEST(WorldTest, SingletonsResolveInsideTheWorldThatIsStepping) {
    ManualClock clock;
    World server{World::Settings{.headless = true, .clock = &clock}};
    World client{World::Settings{.clock = &clock}};
    Registry serverRegistry{1};
    Registry clientRegistry{2};
    server.SetSingleton(&serverRegistry);
    client.SetSingleton(&clientRegistry);

    std::vector<int> seen;
    // Both worlds get the same handler, which names neither of them, so the differing ids can come
    // only from the world that is stepping.
    for (World* world : {&server, &client}) {
        world->AddPhaseHandler(Phase::Update,
                               [&] { seen.push_back(CurrentSingleton<Registry>()->id); });
    }
    server.Step();
    client.Step();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(World::TryCurrent(), nullptr);  // two live worlds, none stepping
    {
        World::Scope scope(client);
        EXPECT_EQ(&World::Current(), &client);
    }
    client.ClearSingleton(&serverRegistry);  // not the held instance: kept
    EXPECT_EQ(client.GetSingleton<Registry>(), &clientRegistry);
    client.ClearSingleton(&clientRegistry);
    EXPECT_EQ(client.GetSingleton<Registry>(), nullptr);
}

TEST(WorldTest, PhasesRunInFrameOrderAndDeferredWorkAtTheEndOfTheStep) {
    ManualClock clock;
    World world{World::Settings{.clock = &clock}};
    std::vector<std::string> order;
    // Listed out of order on purpose: the numbers expected below must follow the value of each
    // Phase, not the order of adding.
    const Phase phases[] = {Phase::Draw,   Phase::Cleanup, Phase::Replicate,
                            Phase::Update, Phase::Input,   Phase::Network};
    for (Phase phase : phases) {
        world.AddPhaseHandler(
            phase, [&order, phase] { order.push_back(std::to_string(static_cast<int>(phase))); });
    }
    world.AddPhaseHandler(Phase::Update, [&] {
        // Deferred work runs after phase 3 and before phase 4. Work deferred from inside it still
        // runs in the same step, so the queue is drained until it is empty.
        world.DeferToEndOfStep([&] {
            order.push_back("deferred");
            world.DeferToEndOfStep([&] { order.push_back("deferred from deferred"); });
        });
    });
    // Posted work runs ahead of the first phase of the next step.
    world.PostToMainThread([&] { order.push_back("posted"); });
    world.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "0", "1", "2", "3", "deferred",
                                               "deferred from deferred", "4", "5"}));
}

TEST(WorldTest, WorkPostedFromAnotherThreadRunsAtTheNextStep) {
    ManualClock clock;
    World world{World::Settings{.clock = &clock}};
    int ran = 0;
    // Joining first means the work has surely been posted when ran is checked. The work itself
    // runs inside Step on this thread, so ran needs no lock.
    std::thread([&] { world.PostToMainThread([&] { ++ran; }); }).join();
    EXPECT_EQ(ran, 0);
    world.Step();
    EXPECT_EQ(ran, 1);
}

TEST(WorldTest, ClocksFollowTheClockSource) {
    ManualClock clock;
    clock.Advance(100.0);  // the world's time starts when it is made
    World world{World::Settings{.clock = &clock}};
    clock.Advance(1.5);
    EXPECT_DOUBLE_EQ(world.RealTimeSinceStartup(), 1.5);
    EXPECT_DOUBLE_EQ(world.Time(), 0.0);  // game time moves with steps
    world.Step();
    EXPECT_DOUBLE_EQ(world.Time(), 1.5);
    EXPECT_EQ(world.FrameCount(), 1u);
}

TEST(WorldTest, RecordsLogLinesWrittenWhileCurrent) {
    World world{World::Settings{.recordLog = true}};
    // Silences the output only; the world still records the lines. No Scope is opened here, as a
    // sole live world receives them anyway.
    SetLogOutputEnabled(false);
    Log::Warning("server not active: {}", "HostRoom");
    Log::Info("Open leader board");
    SetLogOutputEnabled(true);
    EXPECT_TRUE(world.HasLogged(LogLevel::Warning, "server not active: HostRoom"));
    EXPECT_TRUE(world.HasLogged(LogLevel::Info, "Open leader board"));
    EXPECT_FALSE(world.HasLogged(LogLevel::Error, "Open leader board"));
}

TEST(RandomTest, SeededSourcesRepeatAndStayInsideHalfOpenRanges) {
    Random a(42);
    Random b(42);
    bool sawMin = false;
    bool sawLast = false;
    // The range holds 119 values, 21 to 139, so 2000 draws make missing either end very unlikely,
    // and the fixed seed makes the result repeat.
    for (int i = 0; i < 2000; ++i) {
        const int value = a.Range(21, 140);
        ASSERT_EQ(value, b.Range(21, 140));
        ASSERT_GE(value, 21);
        ASSERT_LT(value, 140);
        sawMin |= value == 21;
        sawLast |= value == 139;
    }
    EXPECT_TRUE(sawMin && sawLast);
    EXPECT_EQ(a.Range(5, 5), 5);  // empty range
    // Draws made before this call are not recorded, so one entry is expected: the two bounds and
    // the value drawn.
    a.StartRecording();
    const int drawn = a.Range(0, 2);
    EXPECT_EQ(a.Draws(), (std::vector<Random::Draw>{{0, 2, drawn}}));
}

}  // namespace
}  // namespace engine
