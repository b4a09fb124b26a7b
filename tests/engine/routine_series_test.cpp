// A series of waits resumes its routine once, at exactly the frame and time
// at which a routine awaiting the same waits one by one resumes after the
// last, whatever the frames' pace; meanwhile the queue tells how many of its
// waits have passed and still wakes the loop for each.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/routines.h"
#include "engine/world.h"

namespace engine {
namespace {

struct SeriesCase {
    const char* name;
    std::uint64_t longOnes;
    int count;
    std::vector<double> frames;  // seconds between frames, repeated
};
void PrintTo(const SeriesCase& c, std::ostream* out) { *out << c.name; }

constexpr float Short = 0.1f;
constexpr float Long = 0.21f;

// One world on its own manual clock, stepped at the case's pace.
struct Paced {
    ManualClock clock;
    World world{World::Settings{.headless = true, .clock = &clock}};
    RoutineHost host{world.Routines()};
    int resumes = 0;
    std::optional<Micros> endedAt;
    std::uint64_t endedFrame = 0;

    void End() {
        endedAt = world.Routines().Now();
        endedFrame = world.Routines().Frame();
    }
};

Routine OneByOne(Paced& p, std::uint64_t longOnes, int count, int& passed) {
    for (int i = 0; i < count; ++i) {
        co_await WaitSeconds{((longOnes >> i) & 1) != 0 ? Long : Short};
        ++p.resumes;
        ++passed;
    }
    p.End();
}

Routine AsSeries(Paced& p, std::uint64_t longOnes, int count) {
    co_await WaitSeries{Short, Long, longOnes, count};
    ++p.resumes;
    p.End();
}

class RoutineSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(RoutineSeriesTest, ResumesOnceWhereWaitsOneByOneEnd) {
    const SeriesCase& c = GetParam();
    Paced single;
    Paced series;
    int passed = 0;
    // Both start a little after the clocks' zero, off the frames' grid.
    for (Paced* p : {&single, &series}) {
        p->clock.Advance(0.0137);
        p->world.Step();
    }
    World::Scope singleScope(single.world);
    single.host.Start(OneByOne(single, c.longOnes, c.count, passed));
    RoutineHandle handle;
    {
        World::Scope seriesScope(series.world);
        handle = series.host.Start(AsSeries(series, c.longOnes, c.count));
    }
    for (std::size_t frame = 0; frame < 100000 && !series.endedAt; ++frame) {
        ASSERT_EQ(series.world.Routines().NextDue(), single.world.Routines().NextDue())
            << "frame " << frame << ": the loop wakes for every wait";
        if (!single.endedAt) {
            ASSERT_EQ(handle.WaitsLeft(), c.count - passed) << "frame " << frame;
        }
        for (Paced* p : {&single, &series}) {
            p->clock.Advance(c.frames[frame % c.frames.size()]);
            World::Scope scope(p->world);
            p->world.Step();
        }
    }
    ASSERT_TRUE(single.endedAt.has_value());
    ASSERT_TRUE(series.endedAt.has_value());
    EXPECT_EQ(*series.endedAt, *single.endedAt);
    EXPECT_EQ(series.endedFrame, single.endedFrame);
    EXPECT_EQ(single.resumes, c.count);
    EXPECT_EQ(series.resumes, 1);
    EXPECT_EQ(handle.WaitsLeft(), 0);
    EXPECT_EQ(series.world.Routines().QueuedWaits(), 0u);
    EXPECT_EQ(series.world.Routines().LiveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutineSeriesTest,
    ::testing::Values(SeriesCase{"OneWait", 0b0, 1, {0.01}},
                      SeriesCase{"ShortOnesOnTheirFrames", 0b0, 12, {0.01}},
                      SeriesCase{"JumpsOffTheFrames", 0b1000100, 14, {0.02}},
                      SeriesCase{"LongFirst", 0b1, 5, {0.02}},
                      SeriesCase{
                          "UnevenFrames", 0b100101000, 20, {0.003, 0.017, 0.041, 0.0005, 0.11}},
                      SeriesCase{"CoarseFrames", 0b11010, 9, {0.25}},
                      SeriesCase{"AllWaitsInOneFrame", 0b10, 4, {5.0}},
                      SeriesCase{"TheMost", 0x5555555555555555ull, WaitSeries::MaxWaits, {0.007}}),
    [](const ::testing::TestParamInfo<SeriesCase>& c) { return std::string(c.param.name); });

class RoutineSeriesStopTest : public ::testing::Test {
protected:
    ManualClock clock;
    World world{World::Settings{.headless = true, .clock = &clock}};
    World::Scope scope{world};
    RoutineHost host;
    int resumes = 0;

    Routine Series(int count) {
        co_await WaitSeries{Short, Long, 0, count};
        ++resumes;
    }
    void StepAfter(double seconds) {
        clock.Advance(seconds);
        world.Step();
    }
};

TEST_F(RoutineSeriesStopTest, AStoppedSeriesLeavesNothingQueuedWhereverItHasGotTo) {
    RoutineHandle handle = host.Start(Series(10));
    RoutineHandle other = host.Start(Series(3));
    // Waits that are all past by one frame pass one per frame: each starts
    // at the frame in which the last one passed.
    StepAfter(0.35);
    StepAfter(0.1);
    StepAfter(0.1);
    EXPECT_EQ(handle.WaitsLeft(), 7);
    EXPECT_EQ(resumes, 1) << "the three-wait series ended";
    EXPECT_EQ(other.WaitsLeft(), 0);
    handle.Stop();
    EXPECT_EQ(handle.WaitsLeft(), 0);
    EXPECT_EQ(world.Routines().QueuedWaits(), 0u);
    EXPECT_FALSE(world.Routines().NextDue().has_value());
    EXPECT_EQ(world.Routines().LiveCount(), 0u);
    StepAfter(2.0);
    EXPECT_EQ(resumes, 1);
}

}  // namespace
}  // namespace engine
