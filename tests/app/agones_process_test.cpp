// End to end: the headless program under Agones (--agones) against a fake
// SDK sidecar: Ready once it listens, health pings while it runs, and
// Shutdown only after the SIGTERM drain, then a clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>

#include "../server/fake_agones_sidecar.h"
#include "e2e/desktop.h"
#include "support/free_port.h"

namespace ballfall {
namespace {

using Paths = std::vector<std::string>;

TEST(AgonesProcessTest, ReadyWhenListeningPingsWhileRunningShutdownAfterTheDrain) {
#ifndef BALLFALL_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    const std::uint16_t port = test::FreeUdpPort();
    // Whether the game's UDP port was bound when Ready arrived.
    std::atomic<int> listeningAtReady{-1};
    test::FakeAgonesSidecar sidecar(0, [&](const std::string& path) {
        if (path == "/ready") listeningAtReady = test::UdpPortTaken(port) ? 1 : 0;
    });
    const std::string log =
        ::testing::TempDir() + "ballfall_agones_" + std::to_string(port) + ".log";
    e2e::ChildProcess server;
    ASSERT_FALSE(server
                     .Start(BALLFALL_PROGRAM,
                            {"--headless", "--agones", "--port", std::to_string(port),
                             "--log-format", "json"},
                            {.environment = e2e::EnvironmentWith(
                                 {{"AGONES_SDK_HTTP_PORT", std::to_string(sidecar.Port())}}),
                             .logPath = log})
                     .has_value());
    // The first ping goes at once, the next one HealthInterval (2 s) later.
    const Paths running = sidecar.WaitFor(3);
    ASSERT_EQ(running, (Paths{"/ready", "/health", "/health"}));
    EXPECT_EQ(listeningAtReady.load(), 1) << "Ready before the server listened";

    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    const std::optional<int> status = server.Wait(e2e::Seconds(10.0));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const Paths all = sidecar.Paths();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "/shutdown");
    EXPECT_EQ(std::count(all.begin(), all.end(), "/shutdown"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "/ready"), 1);
    const std::string text = e2e::ReadTextFile(log);
    EXPECT_NE(text.find(R"("event":"server.draining")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("event":"agones.reached")"), std::string::npos) << text;
#endif
}

TEST(AgonesProcessTest, AMalformedSidecarPortIsRefusedAtStart) {
#ifndef BALLFALL_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    const std::uint16_t port = test::FreeUdpPort();
    const std::string log =
        ::testing::TempDir() + "ballfall_agones_bad_" + std::to_string(port) + ".log";
    e2e::ChildProcess server;
    ASSERT_FALSE(server
                     .Start(BALLFALL_PROGRAM,
                            {"--headless", "--agones", "--port", std::to_string(port)},
                            {.environment = e2e::EnvironmentWith({{"AGONES_SDK_HTTP_PORT", "x"}}),
                             .logPath = log})
                     .has_value());
    const std::optional<int> status = server.Wait(e2e::Seconds(10.0));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(e2e::ReadTextFile(log).find("AGONES_SDK_HTTP_PORT is not a port number"),
              std::string::npos);
#endif
}

}  // namespace
}  // namespace ballfall
