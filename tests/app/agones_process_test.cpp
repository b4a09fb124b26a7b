// End to end: the headless program under Agones (--agones) against a fake
// SDK sidecar: Ready once it listens, health pings while it runs, and
// Shutdown only after the SIGTERM drain, then a clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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
    // The port also goes into the log file's name, which keeps the logs of different runs apart.
    const std::uint16_t port = test::FreeUdpPort();
    // Whether the game's UDP port was bound when Ready arrived.
    std::atomic<int> listeningAtReady{-1};
    // Probes the port while the /ready request is being handled, because a later look could not
    // tell which came first. The value is atomic since the handler can run beside the test's own
    // thread; -1 means that no /ready came.
    test::FakeAgonesSidecar sidecar(0, [&](const std::string& path) {
        if (path == "/ready") listeningAtReady = test::UdpPortTaken(port) ? 1 : 0;
    });
    const std::string log =
        ::testing::TempDir() + "ballfall_agones_" + std::to_string(port) + ".log";
    e2e::ChildProcess server;
    // Start returns an error if there is one, so an empty result is success. The sidecar is
    // created earlier because its port goes into the server's environment.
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

    // SIGTERM asks for a drain, unlike SIGKILL, which would end the program before it could report
    // /shutdown.
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    const std::optional<int> status = server.Wait(e2e::Seconds(10.0));
    ASSERT_TRUE(status.has_value());
    // The exit code has a meaning only if the process exited by itself, so WIFEXITED is tested
    // first.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const Paths all = sidecar.Paths();
    ASSERT_FALSE(all.empty());
    // The number of health pings depends on timing, so only the last path and the counts of the
    // single calls are fixed.
    EXPECT_EQ(all.back(), "/shutdown");
    EXPECT_EQ(std::count(all.begin(), all.end(), "/shutdown"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "/ready"), 1);
    const std::string text = e2e::ReadTextFile(log);
    // These searches rely on the JSON log format chosen at the start.
    EXPECT_NE(text.find(R"("event":"server.draining")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("event":"agones.reached")"), std::string::npos) << text;
#endif
}

// A real game between two bots: Allocated while it runs (a scale-down then
// takes another server), Ready again once it has ended.
TEST(AgonesProcessTest, AllocatedWhileAGameRunsAndReadyAfterIt) {
#if !defined(BALLFALL_PROGRAM) || !defined(BALLFALL_BOT)
    GTEST_SKIP() << "the program or the bot is not built";
#else
    const std::uint16_t port = test::FreeUdpPort();
    test::FakeAgonesSidecar sidecar;
    const std::string log =
        ::testing::TempDir() + "ballfall_agones_game_" + std::to_string(port) + ".log";
    e2e::ChildProcess server;
    ASSERT_FALSE(server
                     .Start(BALLFALL_PROGRAM,
                            {"--headless", "--agones", "--port", std::to_string(port)},
                            {.environment = e2e::EnvironmentWith(
                                 {{"AGONES_SDK_HTTP_PORT", std::to_string(sidecar.Port())}}),
                             .logPath = log})
                     .has_value());
    // Waits for /ready and the first ping, so the bots find a server that already listens.
    ASSERT_EQ(sidecar.WaitFor(2).size(), 2u) << "the server reports Ready and pings";
    // The bots' own limit of 60 s ends before the outer 70 s, so a stuck game is normally reported
    // by the bot itself. The short drop interval keeps the game quick.
    const std::optional<std::string> bots =
        e2e::RunCommand(BALLFALL_BOT,
                        {"--server", "127.0.0.1:" + std::to_string(port), "--pairs", "--bots", "2",
                         "--games", "1", "--drop-interval", "0.05", "--timeout", "60"},
                        e2e::EnvironmentWith({}), e2e::Seconds(70.0));
    ASSERT_TRUE(bots.has_value()) << "the bots' game did not finish";
    // The end of the game reaches the sidecar with the next ping (2 s).
    const auto readyAgain = [&] {
        const Paths paths = sidecar.Paths();
        const auto allocate = std::find(paths.begin(), paths.end(), "/allocate");
        // The search starts at /allocate, so the /ready from the start of the server does not
        // count: {/ready, /health, /allocate} is not enough, a further /ready must follow.
        return allocate != paths.end() && std::find(allocate, paths.end(), "/ready") != paths.end();
    };
    // Waits up to 100 times 50 ms, about 5 s, which covers the 2 s between pings with room to
    // spare.
    for (int i = 0; i < 100 && !readyAgain(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Paths paths = sidecar.Paths();
    EXPECT_TRUE(readyAgain()) << ::testing::PrintToString(paths);
    // One game must give one /allocate, not one with each ping while it runs.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/allocate"), 1)
        << ::testing::PrintToString(paths);
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    EXPECT_TRUE(server.Wait(e2e::Seconds(10.0)).has_value());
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
    // Starting the process still succeeds; the refusal shows only in its exit status. No sidecar
    // is needed, as the value "x" names no port to reach.
    ASSERT_FALSE(server
                     .Start(BALLFALL_PROGRAM,
                            {"--headless", "--agones", "--port", std::to_string(port)},
                            {.environment = e2e::EnvironmentWith({{"AGONES_SDK_HTTP_PORT", "x"}}),
                             .logPath = log})
                     .has_value());
    // No signal is sent here, so the server has to end on its own within the time limit.
    const std::optional<int> status = server.Wait(e2e::Seconds(10.0));
    ASSERT_TRUE(status.has_value());
    // Status 2 tells this refusal apart from the clean exit with 0 after a drain.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(e2e::ReadTextFile(log).find("AGONES_SDK_HTTP_PORT is not a port number"),
              std::string::npos);
#endif
}

}  // namespace
}  // namespace ballfall
