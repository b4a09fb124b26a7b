// End to end over ENet on 127.0.0.1: the real program serving headless and
// two bot processes that play one whole game against each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ballfall {
namespace {

#if defined(BALLFALL_PROGRAM) && defined(BALLFALL_BOT)

std::uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A child process with its output in a file; killed if still running when
// the test lets go of it.
class Child {
public:
    Child(const std::vector<std::string>& arguments, std::string outputPath)
        : _output(std::move(outputPath)) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, _output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (_pid != 0 && !_status) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool Started() const { return _pid != 0; }
    // The exit status once the process has ended by the deadline, else none.
    std::optional<int> WaitUntil(std::chrono::steady_clock::time_point deadline) {
        while (!_status && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == _pid) {
                _status = status;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return _status;
    }
    void Signal(int signal) const { ::kill(_pid, signal); }
    [[nodiscard]] std::string Output() const {
        std::ifstream in(_output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string _output;
    pid_t _pid = 0;
    std::optional<int> _status;
};

// The line of `text` that starts with `prefix`, or empty.
std::string LineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
}

bool ExitedZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(BotGameTest, TwoBotsPlayAWholeGameOnARealServer) {
    const std::uint16_t port = FreeUdpPort();
    const std::string dir = ::testing::TempDir() + "ballfall_bots_" + std::to_string(port);
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    Child server({BALLFALL_PROGRAM, "--headless", "--port", std::to_string(port)},
                 dir + "_server.log");
    ASSERT_TRUE(server.Started());
    Child host({BALLFALL_BOT, "--server", endpoint, "--host", "Bots", "--timeout", "60"},
               dir + "_host.log");
    Child joiner({BALLFALL_BOT, "--server", endpoint, "--join", "--timeout", "60"},
                 dir + "_join.log");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(joiner.Started());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
    const std::optional<int> hostStatus = host.WaitUntil(deadline);
    const std::optional<int> joinStatus = joiner.WaitUntil(deadline);
    EXPECT_TRUE(ExitedZero(hostStatus)) << host.Output();
    EXPECT_TRUE(ExitedZero(joinStatus)) << joiner.Output();

    const std::string hostFinal = LineStarting(host.Output(), "final ");
    EXPECT_FALSE(hostFinal.empty()) << host.Output();
    EXPECT_EQ(hostFinal, LineStarting(joiner.Output(), "final ")) << "both saw the same scores";
    const std::string hostOutcome = LineStarting(host.Output(), "outcome ");
    const std::string joinOutcome = LineStarting(joiner.Output(), "outcome ");
    const bool consistent = (hostOutcome == "outcome win" && joinOutcome == "outcome lose") ||
                            (hostOutcome == "outcome lose" && joinOutcome == "outcome win") ||
                            (hostOutcome == "outcome draw" && joinOutcome == "outcome draw");
    EXPECT_TRUE(consistent) << hostOutcome << " / " << joinOutcome;

    server.Signal(SIGTERM);
    EXPECT_TRUE(
        ExitedZero(server.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10))))
        << server.Output();
}

#endif

}  // namespace
}  // namespace ballfall
