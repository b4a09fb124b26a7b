/*
 * Checks a schedule that keeps at most one wake time per bot and hands out the bots due by a given
 * time, earliest first. Set replaces a bot's time, TakeDue removes the bots that are due, and Next
 * tells the earliest time left, or Never. Replaced times may stay in the queue for a while, so the
 * tests also check that they wake nobody and that the queue stays small.
 */
#include "bots/wake_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace ballfall::test {
namespace {

using Wake = WakeSchedule::Wake;

// Drops the due times, so a case compares which bots were taken and in what order.
std::vector<WakeSchedule::Bot> Bots(const std::vector<Wake>& wakes) {
    std::vector<WakeSchedule::Bot> bots;
    for (const Wake& wake : wakes) bots.push_back(wake.bot);
    return bots;
}

TEST(WakeScheduleTest, TakesTheBotsDueByNowEachOnceAtItsLatestTime) {
    struct Set {
        WakeSchedule::Bot bot;
        double due;
    };
    struct Case {
        const char* what;
        std::vector<Set> sets;
        double now;
        std::vector<WakeSchedule::Bot> taken;
        double next;  // afterwards
    };
    const double Never = WakeSchedule::Never;
    const Case cases[] = {
        {"earliest first, the later ones wait", {{0, 3.0}, {1, 1.0}, {2, 2.0}}, 2.5, {1, 2}, 3.0},
        {"a time moved later is not taken at the old one", {{0, 1.0}, {0, 5.0}}, 2.0, {}, 5.0},
        {"a time moved earlier is taken at the new one", {{0, 5.0}, {0, 1.0}}, 2.0, {0}, Never},
        {"back to an earlier time: one wake, not two",
         {{0, 1.0}, {0, 4.0}, {0, 1.0}},
         9.0,
         {0},
         Never},
        {"Never clears a time", {{0, 1.0}, {1, 1.5}, {0, Never}}, 2.0, {1}, Never},
        {"due exactly now", {{0, 2.0}}, 2.0, {0}, Never},
        {"nothing set", {}, 9.0, {}, Never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WakeSchedule schedule;
        // The sets are applied in order and the last one for a bot counts: after 1.0, 4.0 and 1.0
        // again, bot 0 is due at 1.0 and is taken once.
        for (const Set& set : c.sets) schedule.Set(set.bot, set.due);
        std::vector<Wake> taken;
        schedule.TakeDue(c.now, taken);
        EXPECT_EQ(Bots(taken), c.taken);
        EXPECT_EQ(schedule.Next(), c.next);
        // Taking a bot clears its time, so it is not due again until the next Set.
        for (const Wake& wake : taken) EXPECT_EQ(schedule.Due(wake.bot), Never);
    }
}

TEST(WakeScheduleTest, ATakenBotTellsTheTimeItWasDue) {
    WakeSchedule schedule;
    schedule.Set(3, 1.25);
    std::vector<Wake> taken;
    schedule.TakeDue(2.0, taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].bot, 3u);
    EXPECT_EQ(taken[0].due, 1.25) << "how late it is served is measured from here";
}

// A bot whose time keeps moving earlier leaves its replaced entries in the
// queue; they must not pile up without bound.
TEST(WakeScheduleTest, ReplacedTimesDoNotPileUp) {
    WakeSchedule schedule;
    schedule.Set(0, 1e9);
    // The times run from 1'000'000 down to 900'001, each earlier than the one before. If replaced
    // entries were all kept, the queue would hold 100'001 of them.
    for (int i = 0; i < 100'000; ++i) schedule.Set(1, 1e6 - i);
    EXPECT_LT(schedule.QueueSize(), 100u);
    std::vector<Wake> taken;
    // 1e7 lies between the last time of bot 1 and the 1e9 of bot 0, so only bot 1 is due.
    schedule.TakeDue(1e7, taken);
    EXPECT_EQ(Bots(taken), std::vector<WakeSchedule::Bot>{1});
    EXPECT_EQ(schedule.Next(), 1e9) << "the other bot's time survived the rebuild";
}

}  // namespace
}  // namespace ballfall::test
