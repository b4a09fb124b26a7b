// End to end over ENet on 127.0.0.1: the real program serving headless and
// two bot processes that play one whole game against each other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop.h"
#include "support/free_port.h"

namespace ballfall {
namespace {

#if defined(BALLFALL_PROGRAM) && defined(BALLFALL_BOT)

using test::FreeUdpPort;

// A child process with its output in a file (emptied first); stopped and
// reaped however the test ends.
struct Child {
    // The first argument is the program and the rest are what it is given. The log is emptied
    // before the start, so that lines left by an earlier run cannot be taken for this one's.
    Child(const std::vector<std::string>& arguments, std::string outputPath)
        : output(std::move(outputPath)) {
        std::ofstream(output, std::ios::trunc).close();
        const auto error =
            process.Start(arguments.front(), {arguments.begin() + 1, arguments.end()},
                          {.environment = e2e::EnvironmentWith({}), .logPath = output});
        started = !error.has_value();
    }
    [[nodiscard]] bool Started() const { return started; }
    // Waits for the exit until a fixed point in time. Once that has passed the wait is zero, never
    // negative, so a child that has already ended can still be asked for its status.
    std::optional<int> WaitUntil(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                   deadline - std::chrono::steady_clock::now());
        return process.Wait(std::chrono::duration_cast<e2e::Seconds>(left));
    }
    void Signal(int signal) { ::kill(process.Pid(), signal); }
    [[nodiscard]] std::string Output() const { return e2e::ReadTextFile(output); }

    e2e::ChildProcess process;
    std::string output;
    bool started = false;
};

// The line of `text` that starts with `prefix`, or empty.
std::string LineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tries a match only at the start of the line, so a prefix in the
        // middle does not count.
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
}

// False also when there is no status at all and when a signal ended the process: only a normal
// exit with code 0 passes.
bool ExitedZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(BotGameTest, TwoBotsPlayAWholeGameOnARealServer) {
    struct Case {
        const char* what;
        std::vector<std::string> hostLevel;
        std::vector<std::string> joinLevel;
    };
    const Case cases[] = {
        {"the lowest ball first", {}, {}},
        {"computer levels", {"--level", "Hard", "--budget-ms", "5"}, {"--level", "normal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The port is part of the log names too, so that cases on different ports write to
        // different files.
        const std::uint16_t port = FreeUdpPort();
        const std::string dir = ::testing::TempDir() + "ballfall_bots_" + std::to_string(port);
        const std::string endpoint = "127.0.0.1:" + std::to_string(port);
        // Declared before the bots, so it is destroyed after them: C++ destroys locals in reverse
        // order, and the bots are gone before their server is.
        Child server({BALLFALL_PROGRAM, "--headless", "--port", std::to_string(port)},
                     dir + "_server.log");
        ASSERT_TRUE(server.Started());
        std::vector<std::string> hostArguments = {BALLFALL_BOT, "--server",  endpoint, "--host",
                                                  "Bots",       "--timeout", "60"};
        // An empty level list adds nothing, which leaves the bot at its default way of playing.
        hostArguments.insert(hostArguments.end(), c.hostLevel.begin(), c.hostLevel.end());
        std::vector<std::string> joinArguments = {BALLFALL_BOT, "--server",  endpoint,
                                                  "--join",     "--timeout", "60"};
        joinArguments.insert(joinArguments.end(), c.joinLevel.begin(), c.joinLevel.end());
        Child host(hostArguments, dir + "_host.log");
        Child joiner(joinArguments, dir + "_join.log");
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(joiner.Started());

        // One deadline serves both bots: if the host takes 70 seconds, 5 are left for the joiner.
        // It is longer than the 60 each bot is given, so a bot can run into its own limit first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
        const std::optional<int> hostStatus = host.WaitUntil(deadline);
        const std::optional<int> joinStatus = joiner.WaitUntil(deadline);
        EXPECT_TRUE(ExitedZero(hostStatus)) << host.Output();
        EXPECT_TRUE(ExitedZero(joinStatus)) << joiner.Output();

        const std::string hostFinal = LineStarting(host.Output(), "final ");
        // Checked before the comparison, because two missing lines are both empty and would
        // compare equal.
        EXPECT_FALSE(hostFinal.empty()) << host.Output();
        EXPECT_EQ(hostFinal, LineStarting(joiner.Output(), "final ")) << "both saw the same scores";
        const std::string hostOutcome = LineStarting(host.Output(), "outcome ");
        const std::string joinOutcome = LineStarting(joiner.Output(), "outcome ");
        // The outcomes must mirror each other. Two wins, two losses or a missing outcome line fail
        // here.
        const bool consistent = (hostOutcome == "outcome win" && joinOutcome == "outcome lose") ||
                                (hostOutcome == "outcome lose" && joinOutcome == "outcome win") ||
                                (hostOutcome == "outcome draw" && joinOutcome == "outcome draw");
        EXPECT_TRUE(consistent) << hostOutcome << " / " << joinOutcome;

        // The server is still serving when the games are over, so it has to be told to end. It
        // must handle the signal and exit with 0: a process killed by SIGTERM does not count as
        // having exited.
        server.Signal(SIGTERM);
        EXPECT_TRUE(ExitedZero(
            server.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10))))
            << server.Output();
    }
}

// Many bots in one process, as in a load run: the pairs play their games
// out, and the loop steps a bot only when something arrived for it or its
// time came (about twenty steps a bot-second in a game), not every frame
// (a 0.25 ms frame would be 4,000).
TEST(BotGameTest, ManyBotsInOneProcessPlayInPairsSteppedOnlyWhenSomethingHappens) {
    const std::uint16_t port = FreeUdpPort();
    const std::string dir = ::testing::TempDir() + "ballfall_many_bots_" + std::to_string(port);
    Child server({BALLFALL_PROGRAM, "--headless", "--port", std::to_string(port)},
                 dir + "_server.log");
    ASSERT_TRUE(server.Started());
    // Six bots in pairs make three games at a time, and each bot plays two.
    Child bots({BALLFALL_BOT, "--server", "127.0.0.1:" + std::to_string(port), "--bots", "6",
                "--pairs", "--games", "2", "--frame-ms", "0.25", "--timeout", "90"},
               dir + "_bots.log");
    ASSERT_TRUE(bots.Started());
    const std::optional<int> status =
        bots.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(100));
    ASSERT_TRUE(ExitedZero(status)) << bots.Output();
    const std::string output = bots.Output();
    // A game counts once for each bot in it: 6 bots times 2 games is 12, though only 6 games are
    // played.
    EXPECT_EQ(LineStarting(output, "bot-games finished"), "bot-games finished 12") << output;
    EXPECT_EQ(LineStarting(output, "refusals"), "refusals 0") << output;
    EXPECT_EQ(LineStarting(output, "unanswered drops"), "unanswered drops 0 abandoned waits 0")
        << output;
    std::istringstream loop(LineStarting(output, "loop wakes"));
    std::string word;
    // Stays negative when the figure is not found, so the check for more than 0 fails instead of
    // passing on a missing line.
    double perBotSecond = -1.0;
    while (loop >> word) {
        // Looks for the words "per bot-second" and reads the number after them. A "per" followed
        // by another word is skipped and the search goes on.
        if (word == "per" && loop >> word && word == "bot-second") loop >> perBotSecond;
    }
    EXPECT_GT(perBotSecond, 0.0) << output;
    // Ten times the expected twenty steps leaves room for a busy machine, yet is a twentieth of
    // the 4,000 that stepping on every frame would give.
    EXPECT_LT(perBotSecond, 200.0) << output;
    server.Signal(SIGTERM);
    EXPECT_TRUE(
        ExitedZero(server.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10))))
        << server.Output();
}

#endif

}  // namespace
}  // namespace ballfall
