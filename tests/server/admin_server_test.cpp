// The admin endpoints over a real HTTP socket on 127.0.0.1.
#include "server/admin_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/log.h"

namespace ballfall::server {
namespace {

class AdminServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which Get reads back through Port(). A failed start
    // is fatal here, so the test body does not run without a server.
    void SetUp() override { ASSERT_TRUE(admin.Start("127.0.0.1", 0, 1'000'000)); }

    // Status and body of GET path.
    std::pair<int, std::string> Get(const char* path) {
        httplib::Client client("127.0.0.1", admin.Port());
        client.set_connection_timeout(2);
        auto result = client.Get(path);
        // No response at all becomes -1, which matches no expected status, so the check fails
        // instead of reading an empty result.
        if (!result) return {-1, {}};
        return {result->status, result->body};
    }
    // Age backdates the snapshot: 0 means taken just now, while 2'000'000 against the 1'000'000
    // given to Start is expected to read as stalled.
    void Publish(bool draining, engine::Micros age = 0) {
        auto snapshot = std::make_shared<MetricsSnapshot>();
        snapshot->takenAt = SteadyNow() - age;
        snapshot->draining = draining;
        snapshot->connections = 3;
        admin.Publish(std::move(snapshot));
    }

    AdminServer admin;
};

TEST_F(AdminServerTest, BeforeTheFirstSnapshotNothingIsHealthy) {
    EXPECT_EQ(Get("/healthz").first, 503);
    EXPECT_EQ(Get("/readyz").first, 503);
    EXPECT_EQ(Get("/metrics").first, 503);
}

TEST_F(AdminServerTest, AServingLoopIsHealthyReadyAndShowsItsMetrics) {
    Publish(false);
    EXPECT_EQ(Get("/healthz").first, 200);
    EXPECT_EQ(Get("/readyz").first, 200);
    const auto [status, body] = Get("/metrics");
    EXPECT_EQ(status, 200);
    // The newlines on both sides pin the whole line, so a value such as 30 would not match.
    EXPECT_NE(body.find("\nballfall_connections 3\n"), std::string::npos) << body;
}

TEST_F(AdminServerTest, ADrainingLoopIsNeitherHealthyNorReady) {
    Publish(true);
    EXPECT_EQ(Get("/healthz"), std::make_pair(503, std::string("draining\n")));
    EXPECT_EQ(Get("/readyz").first, 503);
    // Metrics stay readable while draining, though both probes already answer 503.
    EXPECT_EQ(Get("/metrics").first, 200);
}

TEST_F(AdminServerTest, ALoopThatStoppedPublishingCountsAsStalled) {
    Publish(false, 2'000'000);
    EXPECT_EQ(Get("/healthz"), std::make_pair(503, std::string("stalled\n")));
    EXPECT_EQ(Get("/readyz").first, 503);
}

TEST(AdminServerBindTest, ATakenPortIsRefused) {
    AdminServer first;
    ASSERT_TRUE(first.Start("127.0.0.1", 0));
    // The refusal is expected, so log output is muted around it. The check is non-fatal, so output
    // is switched back on even if it fails.
    engine::SetLogOutputEnabled(false);
    AdminServer second;
    EXPECT_FALSE(second.Start("127.0.0.1", first.Port()));
    engine::SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace ballfall::server
