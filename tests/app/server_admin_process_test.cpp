// End to end: the headless program's admin endpoints and its drain on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "e2e/desktop.h"
#include "support/free_port.h"

namespace ballfall {
namespace {

TEST(ServerAdminProcessTest, TheEndpointsAnswerAndSigtermDrainsToACleanExit) {
#ifndef BALLFALL_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    const std::uint16_t port = test::FreeUdpPort();
    const std::uint16_t admin = test::FreeTcpPort();
    // The port in the name keeps the logs of runs on different ports apart.
    const std::string log =
        ::testing::TempDir() + "ballfall_admin_" + std::to_string(port) + ".log";
    e2e::ChildProcess server;
    // Start hands back an error when it fails, so an empty result means the child was launched,
    // not that it is listening yet.
    ASSERT_FALSE(server
                     .Start(BALLFALL_PROGRAM,
                            {"--headless", "--port", std::to_string(port), "--admin-port",
                             std::to_string(admin), "--log-format", "json"},
                            {.environment = e2e::EnvironmentWith({}), .logPath = log})
                     .has_value());
    httplib::Client client("127.0.0.1", admin);
    client.set_connection_timeout(1);
    int health = -1;
    // A refused connection gives an empty result and leaves health as it was, so the loop tries
    // again: up to 100 times with 50 ms between, about five seconds of pauses.
    for (int i = 0; i < 100 && health != 200; ++i) {
        if (auto result = client.Get("/healthz")) health = result->status;
        if (health != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(health, 200);
    auto ready = client.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The newlines on both sides pin the whole line: a longer metric name ending the same way, or
    // a value such as 0.5, does not match.
    EXPECT_NE(metrics->body.find("\nballfall_connections 0\n"), std::string::npos) << metrics->body;
    EXPECT_NE(metrics->body.find("ballfall_step_seconds_bucket{le=\"+Inf\"}"), std::string::npos);

    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    const std::optional<int> status = server.Wait(e2e::Seconds(10.0));
    ASSERT_TRUE(status.has_value());
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; a child
    // killed by the signal itself fails here.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string text = e2e::ReadTextFile(log);
    EXPECT_NE(text.find(R"("event":"server.draining")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"time":")"), std::string::npos) << "JSON lines";
    EXPECT_NE(text.find(R"("msg":"Server stopped.")"), std::string::npos) << text;
#endif
}

}  // namespace
}  // namespace ballfall
