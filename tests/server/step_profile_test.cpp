#include "server/step_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ballfall::server {
namespace {

// Steps of the given durations, one every millisecond.
StepProfile ProfileOf(const std::vector<engine::Micros>& durations) {
    StepProfile profile;
    engine::Micros at = 5'000'000;
    for (engine::Micros d : durations) {
        profile.Add(at, d, {});
        at += 1000;
    }
    return profile;
}

// A quantile is the upper bound of a quarter-octave bucket: at or above the
// true value and at most 19 % over it.
TEST(StepProfileTest, QuantilesBoundTheTrueValueWithinABucket) {
    struct Case {
        engine::Micros value;
    };
    for (const Case c : {Case{1}, Case{2}, Case{3}, Case{100}, Case{999}, Case{1000}, Case{1001},
                         Case{50'000}, Case{1'000'000}}) {
        const StepProfile profile = ProfileOf({c.value});
        const engine::Micros q = profile.DurationQuantile(0.5);
        EXPECT_GE(q, c.value) << c.value;
        EXPECT_LE(static_cast<double>(q), 1.19 * static_cast<double>(c.value) + 1) << c.value;
    }
}

TEST(StepProfileTest, TheTailShowsOneLongStepInAHundred) {
    std::vector<engine::Micros> durations(99, 300);
    durations.push_back(40'000);
    const StepProfile profile = ProfileOf(durations);
    EXPECT_LT(profile.DurationQuantile(0.99), 400);  // 99 of 100 are short
    EXPECT_GE(profile.DurationQuantile(0.999), 40'000);
    EXPECT_EQ(profile.StepsOver(5000), 1u);
    EXPECT_EQ(profile.StepsOver(100), 100u);
}

TEST(StepProfileTest, KeepsTheLongestStepsLongestFirstWithTheirWork) {
    StepProfile profile;
    const std::vector<engine::Micros> durations = {5, 70, 3, 90, 10, 60, 80, 1, 100, 20};
    for (std::size_t i = 0; i < durations.size(); ++i) {
        profile.Add(static_cast<engine::Micros>(i) * 1000, durations[i],
                    {.messagesIn = static_cast<std::uint64_t>(durations[i])});
    }
    ASSERT_EQ(profile.Longest().size(), StepProfile::LongestKept);
    const std::vector<engine::Micros> expected = {100, 90, 80, 70, 60};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(profile.Longest()[i].duration, expected[i]);
        EXPECT_EQ(profile.Longest()[i].work.messagesIn, static_cast<std::uint64_t>(expected[i]));
    }
    EXPECT_EQ(profile.Longest()[0].at, 8000);  // the ninth step, from the first
}

// Start to start: the gaps between steps, the loop's sleep included.
TEST(StepProfileTest, IntervalsAndSecondsCountFromTheFirstStep) {
    StepProfile profile;
    profile.Add(10'000'000, 100, {.datagramsIn = 3});
    profile.Add(10'001'000, 200, {.datagramsIn = 4});
    profile.Add(10'900'000, 300, {.datagramsIn = 5});  // a long sleep before it
    profile.Add(12'100'000, 400, {.datagramsIn = 6});
    EXPECT_EQ(profile.LongestInterval(), 1'200'000);
    EXPECT_GE(profile.IntervalQuantile(0.3), 1000);
    EXPECT_LT(profile.IntervalQuantile(0.3), 1200);
    ASSERT_EQ(profile.Seconds().size(), 3u);
    EXPECT_EQ(profile.Seconds()[0].steps, 3u);
    EXPECT_EQ(profile.Seconds()[0].busy, 600);
    EXPECT_EQ(profile.Seconds()[0].longest, 300);
    EXPECT_EQ(profile.Seconds()[0].work.datagramsIn, 12u);
    EXPECT_EQ(profile.Seconds()[1].steps, 0u);  // nothing stepped in it
    EXPECT_EQ(profile.Seconds()[2].steps, 1u);
}

// The report at stop lists only the seconds that had a slow step.
TEST(StepProfileTest, ReportListsOnlySecondsWithASlowStep) {
    StepProfile profile;
    profile.Add(0, 100, {});
    profile.Add(1'000'000, StepProfile::SlowStep + 1, {});
    profile.Add(2'000'000, 100, {});
    std::vector<std::string> seconds;
    for (const std::string& line : profile.Report())
        if (line.rfind("Second ", 0) == 0) seconds.push_back(line);
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_EQ(seconds[0].rfind("Second 1:", 0), 0u);
}

}  // namespace
}  // namespace ballfall::server
