/*
 * Starts child processes with posix_spawnp, watches them against steady-clock deadlines and reaps
 * them. ChildProcess keeps one pid, and a pid of -1 means there is nothing left to wait for or
 * signal. RunCommand handles its own short-lived child and collects its output through a pipe,
 * while VirtualDisplay runs its server in a ChildProcess and learns the display number through a
 * pipe handed over as descriptor 3. In both pipe users the parent must close its copy of the write
 * end after the spawn, or end of file would never arrive.
 */
#include "e2e/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace ballfall::e2e {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto PollInterval = std::chrono::milliseconds(20);

// The cast is needed because Seconds counts in double while the clock counts in whole ticks.
Clock::time_point DeadlineAfter(Seconds timeout) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

// Clamped at zero because poll takes a negative timeout as waiting forever. Fractions are cut off,
// so 0.4 ms left gives 0.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Builds the null-terminated array that spawning expects. The pointers lead into the given
// strings, which must stay alive and unchanged until the spawn call returns.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A pipe whose ends close on exec; the write end never lands on descriptor 3,
// where duplicating it onto itself would leave it closing on exec.
bool MakePipe(int (&ends)[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    for (int& end : ends) {
        // Moves an end off descriptors 0 to 3, which the file actions overwrite in the child. If
        // pipe2 returns 3 and 4, then 3 becomes 10 or higher and 4 stays.
        if (end > 3) continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 10);
        ::close(end);
        // A failed duplication stores -1 here, which the final check reports as false.
        end = moved;
    }
    return ends[0] >= 0 && ends[1] >= 0;
}

}  // namespace

// Inherited entries named in the changes are left out first and the new values appended after, so
// a replaced variable does not appear twice. With DISPLAY set to ":5", the old DISPLAY entry goes
// and "DISPLAY=:5" is added at the end.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.count(name) == 0) result.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) result.push_back(name + "=" + value);
    }
    return result;
}

std::optional<std::string> ChildProcess::Start(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const Options& options) {
    // Ends an earlier child first, since the object can track only one pid.
    Stop();
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    // Copied because the options are const while the spawn call takes pointers to mutable
    // characters.
    std::vector<std::string> envStrings = options.environment;
    std::vector<char*> argv = PointersTo(argvStrings);
    std::vector<char*> envp = PointersTo(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = options.logPath.empty() ? "/dev/null" : options.logPath;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order they were added, so standard output must already be open here
    // for errors to reach the same log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The duplicate does not inherit close-on-exec, so the child keeps descriptor 3 while the
    // original closes.
    if (options.passAsFd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.passAsFd3, 3);
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (error != 0) return program + ": " + std::strerror(error);
    _pid = pid;
    return std::nullopt;
}

bool ChildProcess::Running() {
    if (_pid <= 0) return false;
    int status = 0;
    // With WNOHANG, 0 means still running. Any other result drops the pid, and the exit status
    // with it, so a later Wait returns nothing.
    const pid_t done = ::waitpid(_pid, &status, WNOHANG);
    if (done == 0) return true;
    _pid = -1;
    return false;
}

// Polls instead of blocking, since waitpid has no timeout. The pid is kept when time runs out, so
// the caller can still signal the child.
std::optional<int> ChildProcess::Wait(Seconds timeout) {
    const auto deadline = DeadlineAfter(timeout);
    while (_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid || (done < 0 && errno != EINTR)) {
            _pid = -1;
            return status;
        }
        // Tested after waitpid, so a zero timeout still checks the child once.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(PollInterval);
    }
    return std::nullopt;
}

void ChildProcess::Stop(Seconds grace) {
    if (_pid <= 0) return;
    const pid_t pid = _pid;
    ::kill(pid, SIGTERM);
    // Tests whether a status is present, not its value, so a clean exit with status 0 counts as
    // ended.
    if (Wait(grace)) return;
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block; it also keeps the child from
    // staying a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    _pid = -1;
}

std::optional<std::string> RunCommand(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment,
                                      Seconds timeout) {
    int ends[2] = {-1, -1};
    if (!MakePipe(ends)) return std::nullopt;
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStrings = environment;
    std::vector<char*> argv = PointersTo(argvStrings);
    std::vector<char*> envp = PointersTo(envStrings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Only standard output is captured; standard error stays that of the test process.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    // Read to the end of its output, then reap it; kill it at the deadline.
    const auto deadline = DeadlineAfter(timeout);
    std::string output;
    bool timedOut = false;
    for (;;) {
        pollfd readable{ends[0], POLLIN, 0};
        // The time left is worked out anew on each pass, so a command that keeps printing cannot
        // extend its deadline.
        const int ready = ::poll(&readable, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the deadline passed; a poll error other than an interruption is treated the
        // same way.
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(ends[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means that no process holds the write end open any more.
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    // The kill must come before the blocking wait below, which would otherwise last as long as the
    // command does.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal or a nonzero exit code discards the output already read. A successful
    // command that prints nothing returns an empty string, not nothing.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

std::optional<std::string> VirtualDisplay::Start(int width, int height, Seconds timeout,
                                                 const std::string& logPath) {
    // Xvfb picks a free display number and writes it to descriptor 3 once it
    // accepts clients: no guessing of free numbers, no race with other servers.
    int ends[2] = {-1, -1};
    if (!MakePipe(ends)) return std::string("cannot make a pipe");
    ChildProcess::Options options;
    options.environment = EnvironmentWith({});
    options.logPath = logPath;
    options.passAsFd3 = ends[1];
    // Width, height and colour depth in the form Xvfb takes: 1280 by 720 gives "1280x720x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // With -noreset the server does not reset itself when its last client disconnects.
    auto failed = _server.Start(
        "Xvfb", {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        options);
    ::close(ends[1]);
    // With the parent's write end closed, an Xvfb that exits early ends the read below at once
    // instead of at the deadline.
    if (failed) {
        ::close(ends[0]);
        return "Xvfb cannot be started (" + *failed + "); scripts/install-deps installs it";
    }
    const auto deadline = DeadlineAfter(timeout);
    std::string number;
    for (;;) {
        pollfd readable{ends[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[32];
        const ssize_t got = ::read(ends[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        // The number may arrive in pieces, so reading goes on until the newline that ends it.
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(ends[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        // Asked before Stop, which clears the pid and would make the server look exited in either
        // case.
        const bool exited = !_server.Running();
        _server.Stop();
        // The log is read once the server has ended, so its last messages are included.
        return std::string("Xvfb ") + (exited ? "exited" : "was not ready in time") +
               " without reporting a display: " + ReadTextFile(logPath);
    }
    // A report of "7" and a newline becomes ":7", the form DISPLAY takes.
    _name = ":" + number;
    return std::nullopt;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    // A file that could not be opened contributes no characters, which leaves the result empty.
    text << in.rdbuf();
    return text.str();
}

}  // namespace ballfall::e2e
