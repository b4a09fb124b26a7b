#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Processes for end-to-end runs on a virtual X display: the display server,
// the program under test and the tool that types and clicks into it. Every
// process started here is stopped when its owner goes, whether the test
// passes or fails.
namespace ballfall::e2e {

using Seconds = std::chrono::duration<double>;

// The environment of the test process with some variables replaced (an
// empty value removes the variable).
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

// One started child process, stopped (SIGTERM, then SIGKILL) and reaped on
// destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    struct Options {
        std::vector<std::string> environment;
        // Standard output and error go here (appended); empty: /dev/null.
        std::string logPath;
        // A descriptor of this process the child receives as descriptor 3.
        int passAsFd3 = -1;
    };
    // Starts `program` (looked up on PATH) with `arguments`; the error text on failure.
    [[nodiscard]] std::optional<std::string> Start(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const Options& options);
    // Still running (reaps it if it has ended).
    [[nodiscard]] bool Running();
    // Waits at most `timeout` for the process to end; its wait status, or nothing.
    std::optional<int> Wait(Seconds timeout);
    // Asks it to end, then forces it after `grace`; nothing if never started.
    void Stop(Seconds grace = Seconds(3.0));
    [[nodiscard]] pid_t Pid() const { return _pid; }

private:
    pid_t _pid = -1;
};

// Runs a short command to its end and returns its standard output; nothing
// when it cannot start, fails, or outlives `timeout` (it is killed then).
std::optional<std::string> RunCommand(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment, Seconds timeout);

// An Xvfb server on a display number it picks itself among the free ones.
class VirtualDisplay {
public:
    // Starts it and waits at most `timeout` until it accepts clients; the
    // reason on failure (not installed, exited, never ready).
    [[nodiscard]] std::optional<std::string> Start(int width, int height, Seconds timeout,
                                                   const std::string& logPath);
    // ":N" once started.
    [[nodiscard]] const std::string& Name() const { return _name; }

private:
    ChildProcess _server;
    std::string _name;
};

// Reads a whole text file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace ballfall::e2e
