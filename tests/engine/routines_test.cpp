#include "engine/routines.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"

namespace engine {
namespace {

class RoutinesTest : public ::testing::Test {
protected:
    ManualClock clock;
    World world{World::Settings{.clock = &clock}};
    World::Scope scope{world};
    std::vector<std::string> log;

    void StepAfter(double seconds) {
        clock.Advance(seconds);
        world.Step();
    }

    Routine Ticker(std::string name, float wait, int steps) {
        for (int i = 0; i < steps; ++i) {
            log.push_back(name + std::to_string(i));
            co_await WaitSeconds{wait};
        }
        log.push_back(name + " end");
    }
};

// Marks a flag when the coroutine frame holding it is destroyed.
struct FrameGuard {
    std::shared_ptr<bool> destroyed;
    ~FrameGuard() { *destroyed = true; }
};

TEST_F(RoutinesTest, FirstStepRunsInsideStartLaterStepsWhenTheirWaitHasPassed) {
    RoutineHost host;
    host.Start(Ticker("a", 0.1f, 2));
    EXPECT_EQ(log, (std::vector<std::string>{"a0"}));
    StepAfter(0.099);
    EXPECT_EQ(log.size(), 1u);
    StepAfter(0.001);
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1"}));
    StepAfter(0.1);
    EXPECT_EQ(log.back(), "a end");
    EXPECT_EQ(host.RunningCount(), 0u);
    EXPECT_EQ(world.Routines().LiveCount(), 0u);
}

TEST_F(RoutinesTest, ShortWaitsAddUpExactlyFrameAfterFrame) {
    RoutineHost host;
    host.Start(Ticker("p", 0.01f, 21));
    for (int i = 0; i < 21; ++i) StepAfter(0.01);
    EXPECT_EQ(log.size(), 22u);
    EXPECT_EQ(log.back(), "p end");
}

TEST_F(RoutinesTest, DueRoutinesResumeByDueTimeThenStartOrderAndNeverTwiceInAFrame) {
    RoutineHost host;
    host.Start(Ticker("slow", 0.05f, 3));
    host.Start(Ticker("fast", 0.02f, 3));
    host.Start(Ticker("same", 0.05f, 3));
    log.clear();
    StepAfter(0.2);  // all due; each resumes once even though its next wait has also passed
    EXPECT_EQ(log, (std::vector<std::string>{"fast1", "slow1", "same1"}));
}

TEST_F(RoutinesTest, NextFrameResumesOnTheFollowingStep) {
    RoutineHost host;
    int frames = 0;
    auto counter = [&]() -> Routine {
        for (;;) {
            ++frames;
            co_await NextFrame{};
        }
    };
    host.Start(counter());
    world.Step();
    world.Step();
    EXPECT_EQ(frames, 3);
}

TEST_F(RoutinesTest, StoppingThroughAHandleOrTheHostDestroysTheRoutine) {
    auto destroyed = std::make_shared<bool>(false);
    auto guarded = [&](std::shared_ptr<bool> flag) -> Routine {
        FrameGuard guard{std::move(flag)};
        for (;;) co_await WaitSeconds{1.0f};
    };
    {
        RoutineHost host;
        RoutineHandle handle = host.Start(guarded(destroyed));
        EXPECT_TRUE(handle.IsRunning());
        handle.Stop();
        EXPECT_TRUE(*destroyed);
        EXPECT_FALSE(handle.IsRunning());
        handle.Stop();  // stopping twice is harmless

        auto second = std::make_shared<bool>(false);
        host.Start(guarded(second));
        *destroyed = false;
        destroyed = second;
    }
    EXPECT_TRUE(*destroyed);  // the host went, and its routine with it
    StepAfter(2.0);           // nothing stale is resumed
    EXPECT_EQ(world.Routines().LiveCount(), 0u);
}

TEST_F(RoutinesTest, AStepMayStopItselfStartOthersAndStopAnother) {
    RoutineHost host;
    RoutineHandle self;
    RoutineHandle victim = host.Start(Ticker("victim", 0.1f, 5));
    auto boss = [&]() -> Routine {
        co_await WaitSeconds{0.1f};
        victim.Stop();
        host.Start(Ticker("child", 0.1f, 1));  // its first step runs at once
        self.Stop();
        log.push_back("boss finishes its step");
        co_await WaitSeconds{0.1f};
        log.push_back("never");
    };
    self = host.Start(boss());
    log.clear();
    StepAfter(0.1);
    // The victim was started first, so it resumed before the boss stopped it.
    EXPECT_EQ(log, (std::vector<std::string>{"victim1", "child0", "boss finishes its step"}));
    log.clear();
    StepAfter(0.1);
    StepAfter(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"child end"}));
    EXPECT_FALSE(self.IsRunning());
    EXPECT_FALSE(victim.IsRunning());
}

TEST_F(RoutinesTest, AStepThatStopsARoutineDueLaterInTheSameFrameKeepsItFromRunning) {
    RoutineHost host;
    RoutineHandle victim;
    auto killer = [&]() -> Routine {
        co_await WaitSeconds{0.1f};
        victim.Stop();
    };
    host.Start(killer());
    victim = host.Start(Ticker("victim", 0.1f, 5));
    log.clear();
    StepAfter(0.1);
    EXPECT_TRUE(log.empty());
}

// An owner whose routine removes it: the removal waits for the end of the step.
struct Owner {
    RoutineHost host;
};

TEST_F(RoutinesTest, AStepMayRemoveItsOwnOwnerWithEffectAtTheEndOfTheStep) {
    auto owner = std::make_unique<Owner>();
    auto destroyed = std::make_shared<bool>(false);
    auto selfRemoving = [&](std::shared_ptr<bool> flag) -> Routine {
        FrameGuard guard{std::move(flag)};
        co_await WaitSeconds{0.1f};
        world.DeferToEndOfStep([&] { owner.reset(); });
        log.push_back("after the removal request");
        co_await WaitSeconds{0.1f};
        log.push_back("never");
    };
    owner->host.Start(selfRemoving(destroyed));
    StepAfter(0.1);
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(*destroyed);
    EXPECT_EQ(log, (std::vector<std::string>{"after the removal request"}));
}

TEST_F(RoutinesTest, NextDueReportsTheEarliestLiveWait) {
    RoutineHost host;
    EXPECT_FALSE(world.Routines().NextDue().has_value());
    RoutineHandle early = host.Start(Ticker("e", 0.5f, 1));
    host.Start(Ticker("l", 2.0f, 1));
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(0.5));
    early.Stop();
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(2.0));
}

// Routines stopped while they wait (a turn clock stopped by the drop) do not
// pile up in the queue until their waits would have passed; the others
// still run at their time.
TEST_F(RoutinesTest, WaitsOfStoppedRoutinesDoNotPileUp) {
    RoutineHost host;
    std::vector<RoutineHandle> clocks;
    for (int i = 0; i < 1000; ++i) {
        clocks.push_back(host.Start(Ticker("c" + std::to_string(i), 30.0f, 1)));
        if (i % 100 != 0) clocks.back().Stop();
    }
    log.clear();
    EXPECT_EQ(world.Routines().LiveCount(), 10u);
    EXPECT_LE(world.Routines().QueuedWaits(), 10u + 64u);
    StepAfter(29.0);
    EXPECT_TRUE(log.empty());
    StepAfter(1.0);
    EXPECT_EQ(log.size(), 10u);
    EXPECT_EQ(log.front(), "c0 end");
    EXPECT_EQ(log.back(), "c900 end");
    EXPECT_EQ(world.Routines().QueuedWaits(), 0u);
}

// Near waits (a fall's moves) and far ones (turn clocks) are kept apart; due
// in one frame they still resume by due time, then by start, and a frame
// that comes late by more than the near span runs each of them once.
TEST_F(RoutinesTest, NearAndFarWaitsDueInOneFrameResumeByDueTimeThenStart) {
    RoutineHost host;
    auto twoWaits = [this](std::string name, float first, float second) -> Routine {
        co_await WaitSeconds{first};
        co_await WaitSeconds{second};
        log.push_back(name);
    };
    host.Start(Ticker("far", 1.5f, 1));          // 1.5 s in one wait
    host.Start(twoWaits("near", 0.5f, 1.0f));    // 1.5 s in two near waits
    host.Start(Ticker("earlier", 1.2f, 1));      // due first
    host.Start(twoWaits("late", 0.999f, 0.6f));  // resumed at 1.0 s: due at 1.6 s
    log.clear();
    StepAfter(0.5);
    StepAfter(0.5);
    EXPECT_TRUE(log.empty());
    StepAfter(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"earlier end", "far end", "near"}));
    StepAfter(0.1);
    EXPECT_EQ(log.back(), "late");

    log.clear();
    for (int i = 0; i < 50; ++i) {
        host.Start(Ticker("w" + std::to_string(i), 0.02f * static_cast<float>(50 - i), 1));
    }
    log.clear();
    StepAfter(5.0);
    ASSERT_EQ(log.size(), 50u);
    EXPECT_EQ(log.front(), "w49 end");
    EXPECT_EQ(log.back(), "w0 end");
    EXPECT_EQ(world.Routines().QueuedWaits(), 0u);
    EXPECT_FALSE(world.Routines().NextDue().has_value());
}

// The wheel holds only waits that stand: a routine that ends takes its near
// wait out at once, so the earliest wait is read without looking at any
// routine. A far wait that has come near is still in the heap and is
// skipped there.
TEST_F(RoutinesTest, NextDueSkipsTheWaitsOfStoppedRoutinesWhereverTheyWait) {
    RoutineHost host;
    const Micros slotStart = SecondsToMicros(0.1f);
    RoutineHandle first = host.Start(Ticker("a", 0.1f, 1));
    RoutineHandle second = host.Start(Ticker("b", 0.1004f, 1));  // the same millisecond
    RoutineHandle far = host.Start(Ticker("far", 2.0f, 1));
    EXPECT_EQ(world.Routines().NextDue(), slotStart);
    first.Stop();
    EXPECT_EQ(world.Routines().QueuedWaits(), 2u);
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(0.1004f));
    second.Stop();
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(2.0f));

    StepAfter(1.5);  // the far wait is now within the wheel's span
    host.Start(Ticker("near", 0.7f, 1));
    log.clear();
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(2.0f));
    far.Stop();
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(1.5) + SecondsToMicros(0.7f));
    StepAfter(0.7);
    EXPECT_EQ(log, (std::vector<std::string>{"near end"}));
    EXPECT_EQ(world.Routines().QueuedWaits(), 0u);
    EXPECT_FALSE(world.Routines().NextDue().has_value());
}

// A wait put off to a later frame (it was queued in this one) whose routine
// a later one of the frame stops is not queued again: it would stand in the
// wheel for a routine that no longer waits.
TEST(SchedulerTest, AWaitPutOffAndThenStoppedInTheSameFrameIsNotQueuedAgain) {
    Scheduler scheduler;
    RoutineHost host(scheduler);
    RoutineHandle putOff;
    auto stopper = [&putOff]() -> Routine {
        co_await WaitSeconds{0.0005f};
        putOff.Stop();
    };
    auto waiter = []() -> Routine { co_await WaitSeconds{0.0f}; };
    scheduler.BeginFrame(1000, 0);
    host.Start(stopper());  // due at 1,500 us, queued in frame 0
    scheduler.BeginFrame(1200, 1);
    putOff = host.Start(waiter());  // due at 1,200 us, queued in frame 1
    scheduler.BeginFrame(1600, 1);
    scheduler.RunDue();  // the waiter's wait is put off, then the stopper stops it
    EXPECT_FALSE(putOff.IsRunning());
    EXPECT_EQ(scheduler.LiveCount(), 0u);
    EXPECT_EQ(scheduler.QueuedWaits(), 0u);
    EXPECT_FALSE(scheduler.NextDue().has_value());
}

TEST_F(RoutinesTest, NearWaitsOfStoppedRoutinesDoNotPileUp) {
    RoutineHost host;
    std::vector<RoutineHandle> falls;
    for (int i = 0; i < 1000; ++i) {
        falls.push_back(host.Start(Ticker("f" + std::to_string(i), 0.1f, 1)));
        if (i % 100 != 0) falls.back().Stop();
    }
    log.clear();
    EXPECT_LE(world.Routines().QueuedWaits(), 10u + 64u);
    EXPECT_EQ(world.Routines().NextDue(), SecondsToMicros(0.1));
    StepAfter(0.1);
    EXPECT_EQ(log.size(), 10u);
    EXPECT_EQ(world.Routines().QueuedWaits(), 0u);
}

// Waits started in one step with one delay share a slot of the near queue
// (a server's falls: tens of them a step). Once a slot has run, its room
// serves the next slot that fills: the queue's memory follows the waits in
// flight, not the largest burst each of its slots ever saw.
TEST_F(RoutinesTest, TheNearQueuesRoomFollowsTheWaitsInFlightNotEachSlotsBurst) {
    RoutineHost host;
    auto fall = []() -> Routine { co_await WaitSeconds{0.1f}; };
    constexpr std::size_t Burst = 40;  // a slot's room grows to 64
    for (int ms = 0; ms < 1500; ++ms) {
        for (std::size_t i = 0; i < Burst; ++i) host.Start(fall());
        StepAfter(0.001);
    }
    // In flight at once: the bursts of the last 0.1 s, about 100 slots; and
    // the spares. Every slot keeping its burst would be 1,024 x 64.
    EXPECT_LE(world.Routines().WheelRoom(), (101u + 64u) * 64u);
    StepAfter(0.2);
    EXPECT_EQ(world.Routines().QueuedWaits(), 0u);
    EXPECT_LE(world.Routines().WheelRoom(), 64u * 64u) << "the spares alone";
}

}  // namespace
}  // namespace engine
