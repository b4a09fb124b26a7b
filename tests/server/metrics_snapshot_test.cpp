/*
 * Checks how step times and server state become a MetricsSnapshot and then Prometheus text. Step
 * durations enter a MetricsPublisher through AddStep and leave with Take, while CollectServerState
 * fills a snapshot from a live lobby; RenderPrometheus turns either into lines, which Has compares
 * whole. Some tests set the snapshot's fields by hand instead, so that rendering and Ready are
 * tested without a server.
 */
#include "server/metrics_snapshot.h"

#include <gtest/gtest.h>

#include "../matchmaking/lobby_fixture.h"
#include "../online/limits_fixture.h"
#include "online/seat_keeper.h"

namespace ballfall::test {
namespace {

using server::MetricsSnapshot;
using server::StepStats;

// Matches a whole line, not a part of one: the newline after it keeps "ballfall_step_seconds_count
// 4" from matching a count of 40. The rfind at position 0 covers the first line of the text, which
// has no newline before it.
bool Has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

TEST(StepStatsTest, EachStepFallsInTheFirstBucketItFitsUnder) {
    struct Case {
        engine::Micros micros;
        std::size_t bucket;
    };
    // Bucket bounds are inclusive: 100 us still falls in bucket 0, and 101 us goes to bucket 1. In
    // the same way 100'000 us is the most that bucket 9 takes, and one more lands in bucket 10.
    const Case cases[] = {{50, 0}, {100, 0}, {101, 1}, {900, 3}, {100'000, 9}, {100'001, 10}};
    for (const Case& c : cases) {
        StepStats stats;
        stats.Add(c.micros);
        for (std::size_t i = 0; i < stats.buckets.size(); ++i) {
            EXPECT_EQ(stats.buckets[i], i == c.bucket ? 1u : 0u) << c.micros << " us, bucket " << i;
        }
    }
}

TEST(MetricsTest, TheHistogramIsCumulativeAndEndsWithEveryStep) {
    server::MetricsPublisher publisher;
    // One step fits under 100 us, two fall between 250 and 500 us, and the 2 s step exceeds 0.1 s.
    // Added up, the buckets below read 1, 1, 3, 3, and the long step shows only in +Inf, which
    // equals the count of 4. Bounds are written in seconds, so 250 us is 0.00025.
    for (engine::Micros micros : {50, 300, 300, 2'000'000}) publisher.AddStep(micros);
    const std::string text = server::RenderPrometheus(publisher.Take(0));
    EXPECT_TRUE(Has(text, "ballfall_step_seconds_bucket{le=\"0.0001\"} 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_step_seconds_bucket{le=\"0.00025\"} 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_step_seconds_bucket{le=\"0.0005\"} 3")) << text;
    EXPECT_TRUE(Has(text, "ballfall_step_seconds_bucket{le=\"0.1\"} 3")) << text;
    EXPECT_TRUE(Has(text, "ballfall_step_seconds_bucket{le=\"+Inf\"} 4")) << text;
    EXPECT_TRUE(Has(text, "ballfall_step_seconds_count 4")) << text;
}

TEST(MetricsTest, TheStepRateIsMeasuredBetweenSnapshots) {
    server::MetricsPublisher publisher(500'000);
    EXPECT_TRUE(publisher.Due(0));
    (void)publisher.Take(0);
    EXPECT_FALSE(publisher.Due(400'000));
    // The rate is steps over the time since the last Take: 250 steps in 0.5 s make 500 per second.
    // The 10 us that a step lasts play no part.
    for (int i = 0; i < 250; ++i) publisher.AddStep(10);
    ASSERT_TRUE(publisher.Due(500'000));
    EXPECT_DOUBLE_EQ(publisher.Take(500'000).stepRate, 500.0);
}

TEST(MetricsTest, ASnapshotCountsRoomsByStatusPlayersAndRefusalsByCode) {
    Lobby lobby(3);
    const std::string id = lobby.FullRoom();
    EXPECT_FALSE(server::AnyGameRunning(lobby.maker));
    lobby.Begin(0);
    lobby.h.Settle();
    // Client 2 opens a second room, which stays waiting beside the one playing, then asks for a
    // code no room has; that leaves one refusal to count.
    lobby.Host(2);
    lobby.Join(2, "NOSUCH");
    MetricsSnapshot snapshot;
    server::CollectServerState(snapshot, lobby.h.Server(), lobby.maker);
    EXPECT_EQ(snapshot.connections, 3u);
    EXPECT_EQ(snapshot.players, 3u);
    EXPECT_EQ(snapshot.roomsPlaying, 1u);
    EXPECT_EQ(snapshot.roomsWaiting, 1u);
    EXPECT_TRUE(server::AnyGameRunning(lobby.maker));
    EXPECT_TRUE(snapshot.Ready());
    const std::string text = server::RenderPrometheus(snapshot);
    EXPECT_TRUE(Has(text, "ballfall_connections 3")) << text;
    EXPECT_TRUE(Has(text, "ballfall_rooms{status=\"playing\"} 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_rooms{status=\"waiting\"} 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_games_running 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_games_begun_total 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_refusals_total{code=\"MatchMaker_RoomNotFound\"} 1")) << text;
    EXPECT_NE(text.find("ballfall_resident_memory_bytes "), std::string::npos);
    EXPECT_EQ(text.find("ballfall_directory_connected"), std::string::npos)
        << "no directory lines without a directory";
    EXPECT_EQ(text.find("ballfall_agones"), std::string::npos) << "no Agones lines without it";
    snapshot.agonesConfigured = true;
    snapshot.agonesErrors = 3;
    snapshot.agonesAllocated = true;
    const std::string agones = server::RenderPrometheus(snapshot);
    EXPECT_TRUE(Has(agones, "ballfall_agones_errors_total 3")) << agones;
    EXPECT_TRUE(Has(agones, "ballfall_agones_allocated 1")) << agones;
}

std::string LimitsMetrics(Limits& lobby) {
    engine::World& world = lobby.h.server->world;
    // A fresh snapshot on each call, so the text shows the services as they are now and keeps
    // nothing from an earlier call.
    MetricsSnapshot snapshot;
    server::CollectServerState(snapshot, lobby.h.Server(), lobby.maker,
                               world.FindService<OnlineLimits>(), world.FindService<SeatKeeper>());
    return server::RenderPrometheus(snapshot);
}

// A dropped player's seat shows while it is held, and its end is counted.
TEST(MetricsTest, HeldSeatsShowWhileHeldAndTheirEndIsCounted) {
    Limits lobby;
    lobby.StartGame();
    std::string text = LimitsMetrics(lobby);
    EXPECT_TRUE(Has(text, "ballfall_seats_held 0")) << text;
    lobby.Drop(0, false);
    text = LimitsMetrics(lobby);
    EXPECT_TRUE(Has(text, "ballfall_seats_held 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_seats_held_total 1")) << text;
    EXPECT_TRUE(Has(text, "ballfall_seats_expired_total 0")) << text;
    // After 21 s the held seat has run out: the current number of held seats falls back to 0,
    // while the expired total rises to 1.
    lobby.Pass(21.0);
    lobby.h.Settle();
    text = LimitsMetrics(lobby);
    EXPECT_TRUE(Has(text, "ballfall_seats_held 0")) << text;
    EXPECT_TRUE(Has(text, "ballfall_seats_expired_total 1")) << text;
}

// Each limit's counter reaches its own line (distinct values catch a mix-up).
TEST(MetricsTest, EveryTimeLimitCounterHasItsLine) {
    MetricsSnapshot snapshot;
    OnlineLimits::Counters& c = snapshot.limits;
    c.seatsHeld = 1;
    c.seatsResumed = 2;
    c.seatsReleased = 3;
    c.resumesRefused = 4;
    c.turnClocksRanOut = 5;
    c.readyTimeouts = 6;
    c.silentRoomsClosed = 7;
    const std::string text = server::RenderPrometheus(snapshot);
    // Some lines are not named after their field: seatsReleased shows as seats_expired,
    // turnClocksRanOut as turn_clock_plays and readyTimeouts as ready_deadlines_missed.
    const std::pair<const char*, int> lines[] = {
        {"ballfall_seats_held_total", 1},          {"ballfall_seats_resumed_total", 2},
        {"ballfall_seats_expired_total", 3},       {"ballfall_resumes_refused_total", 4},
        {"ballfall_turn_clock_plays_total", 5},    {"ballfall_ready_deadlines_missed_total", 6},
        {"ballfall_silent_rooms_closed_total", 7},
    };
    for (const auto& [name, value] : lines) {
        EXPECT_TRUE(Has(text, fmt::format("{} {}", name, value))) << name << "\n" << text;
        EXPECT_TRUE(Has(text, fmt::format("# TYPE {} counter", name))) << name;
    }
}

TEST(MetricsTest, AFullOrDrainingServerIsNotReady) {
    MetricsSnapshot snapshot;
    snapshot.maxConnections = 2;
    snapshot.connections = 1;
    EXPECT_TRUE(snapshot.Ready());
    snapshot.connections = 2;
    EXPECT_FALSE(snapshot.Ready());
    // Back under the limit of 2, so that draining alone makes the server not ready.
    snapshot.connections = 1;
    snapshot.draining = true;
    EXPECT_FALSE(snapshot.Ready());
}

}  // namespace
}  // namespace ballfall::test
