// The Agones lifecycle against a fake SDK sidecar over real HTTP on
// 127.0.0.1: Ready once, health pings on the loop's (manual) clock,
// Shutdown last; a sidecar that is not there yet, or refuses, is retried
// and logged, never waited for.
#include "server/agones_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/clock.h"
#include "engine/world.h"
#include "fake_agones_sidecar.h"
#include "support/free_port.h"

namespace ballfall::server {
namespace {

using Paths = std::vector<std::string>;
constexpr engine::Micros Interval = AgonesLink::HealthInterval;

// Waits (bounded) until the link thread has counted `count` errors, or
// answers: what it learnt reaches the main thread with the next Tick.
bool WaitForErrors(const AgonesLink& link, std::uint64_t count) {
    for (int i = 0; i < 1000 && link.Errors() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return link.Errors() >= count;
}
bool WaitForAnswers(const AgonesLink& link, std::uint64_t count) {
    for (int i = 0; i < 1000 && link.Acknowledged() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return link.Acknowledged() >= count;
}

bool LoggedContaining(const engine::World& world, std::string_view part) {
    for (const engine::LogRecord& record : world.LogRecords())
        if (record.message.find(part) != std::string::npos) return true;
    return false;
}

TEST(AgonesLinkTest, ReadyThenAPingPerIntervalThenShutdownAndNothingAfter) {
    test::FakeAgonesSidecar sidecar;
    {
        AgonesLink link("127.0.0.1", sidecar.Port());
        link.Ready();
        link.Tick(0);                // the first ping at once
        link.Tick(Interval - 1);     // not yet due
        link.Tick(Interval);         // the second
        link.Tick(Interval + 1000);  // not yet due
        link.Shutdown();
        link.Tick(10 * Interval);  // after Shutdown: nothing
        link.Ready();
        ASSERT_TRUE(sidecar.WaitForPath("/shutdown"));
        EXPECT_TRUE(link.ReadyAcknowledged());
        EXPECT_EQ(link.Errors(), 0u);
    }
    EXPECT_EQ(sidecar.Paths(), (Paths{"/ready", "/health", "/health", "/shutdown"}));
    for (const std::string& body : sidecar.Bodies()) EXPECT_EQ(body, "{}");
}

TEST(AgonesLinkTest, ASidecarThatStartsLaterGetsReadyWithTheNextPing) {
    engine::ManualClock clock;
    engine::World world({.headless = true, .clock = &clock, .recordLog = true});
    engine::World::Scope scope(world);
    const std::uint16_t port = test::FreeTcpPort();
    AgonesLink link("127.0.0.1", port);
    link.Ready();
    link.Tick(0);
    ASSERT_TRUE(WaitForErrors(link, 2)) << "Ready and the first ping fail: nobody listens";
    link.Tick(1);
    EXPECT_TRUE(LoggedContaining(
        world, "Agones: the SDK sidecar at 127.0.0.1:" + std::to_string(port) + " is unreachable"));
    EXPECT_FALSE(link.ReadyAcknowledged());

    test::FakeAgonesSidecar sidecar(port);
    ASSERT_EQ(sidecar.Port(), port);
    link.Tick(Interval);
    EXPECT_EQ(sidecar.WaitFor(2), (Paths{"/ready", "/health"}));
    ASSERT_TRUE(WaitForAnswers(link, 2));
    link.Tick(Interval + 1);
    EXPECT_TRUE(LoggedContaining(world, "answers"));
    EXPECT_TRUE(link.ReadyAcknowledged());
    link.Tick(2 * Interval);
    EXPECT_EQ(sidecar.WaitFor(3), (Paths{"/ready", "/health", "/health"}))
        << "Ready is not repeated once taken";
}

TEST(AgonesLinkTest, ARefusingSidecarCountsErrorsAndReadyIsTriedAgain) {
    test::FakeAgonesSidecar sidecar;
    sidecar.status = 500;
    AgonesLink link("127.0.0.1", sidecar.Port());
    link.Ready();
    link.Tick(0);
    ASSERT_EQ(sidecar.WaitFor(2).size(), 2u);
    ASSERT_TRUE(WaitForErrors(link, 2));
    EXPECT_EQ(link.Acknowledged(), 0u);
    sidecar.status = 200;
    link.Tick(Interval);
    EXPECT_EQ(sidecar.WaitFor(4), (Paths{"/ready", "/health", "/ready", "/health"}));
}

// Allocated while games run, so that a scale-down takes other servers;
// Ready again once they have ended. The change rides on the next ping.
TEST(AgonesLinkTest, AllocatedWhileGamesRunThenReadyAgain) {
    test::FakeAgonesSidecar sidecar;
    bool games = false;
    const auto inUse = [&games] { return games; };
    AgonesLink link("127.0.0.1", sidecar.Port());
    link.Tick(0, inUse);  // before Ready: no state is sent
    link.Ready();
    games = true;
    link.Tick(Interval / 2, inUse);  // no ping due: the change waits
    link.Tick(Interval, inUse);
    EXPECT_TRUE(link.InUse());
    link.Tick(2 * Interval, inUse);  // still in use: nothing new
    games = false;
    link.Tick(3 * Interval, inUse);
    EXPECT_FALSE(link.InUse());
    EXPECT_EQ(sidecar.WaitFor(7),
              (Paths{"/health", "/ready", "/allocate", "/health", "/health", "/ready", "/health"}));
}

TEST(AgonesLinkTest, ARefusedAllocateIsSentAgainWithTheNextPing) {
    test::FakeAgonesSidecar sidecar;
    AgonesLink link("127.0.0.1", sidecar.Port());
    const auto inUse = [] { return true; };
    link.Ready();
    ASSERT_EQ(sidecar.WaitFor(1).size(), 1u);
    sidecar.status = 500;
    link.Tick(0, inUse);
    ASSERT_EQ(sidecar.WaitFor(3).size(), 3u);
    ASSERT_TRUE(WaitForErrors(link, 2));
    sidecar.status = 200;
    link.Tick(Interval, inUse);
    EXPECT_EQ(sidecar.WaitFor(5),
              (Paths{"/ready", "/allocate", "/health", "/allocate", "/health"}));
}

TEST(AgonesLinkTest, TheSidecarPortComesFromTheEnvironmentValue) {
    struct Case {
        const char* value;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {nullptr, AgonesLink::DefaultPort},
        {"", AgonesLink::DefaultPort},
        {"9358", 9358},
        {"59358", 59358},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"93a", std::nullopt},
        {"-1", std::nullopt},
        {" 9358", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AgonesSdkPort(c.value), c.port) << (c.value ? c.value : "(not set)");
    }
}

}  // namespace
}  // namespace ballfall::server
