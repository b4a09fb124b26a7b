// The server's log output: lines gathered in memory and written in batches
// (see BufferLogOutput in log.h).

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "engine/log.h"

namespace engine {

namespace {

// Past this a batch is written at once, whatever its age: the memory a
// burst of lines may take.
constexpr std::size_t BatchBytes = 64 * 1024;

// Writes all of `size` bytes, as far as the descriptor takes them. Safe in
// a signal handler.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

class BufferedSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    BufferedSink(int fd, std::function<std::int64_t()> now) : _fd(fd), _now(std::move(now)) {
        _batch.reserve(BatchBytes);
    }
    ~BufferedSink() override { WriteBatch(); }
    BufferedSink(const BufferedSink&) = delete;
    BufferedSink& operator=(const BufferedSink&) = delete;

    void FlushIfOlderThan(std::int64_t micros) {
        const std::lock_guard lock(mutex_);
        if (!_batch.empty() && _now() - _oldest >= micros) WriteBatch();
    }

    // From a signal handler: the batch as it stands, without the lock (the
    // process is going down; a line being appended may come out cut).
    void WriteForFatalSignal() const { WriteAll(_fd, _batch.data(), _batch.size()); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        if (_batch.empty()) _oldest = _now();
        _batch.append(line.data(), line.size());
        if (_batch.size() >= BatchBytes) WriteBatch();
    }
    void flush_() override { WriteBatch(); }

private:
    void WriteBatch() {
        WriteAll(_fd, _batch.data(), _batch.size());
        _batch.clear();
    }

    int _fd;
    std::function<std::int64_t()> _now;
    std::string _batch;
    std::int64_t _oldest = 0;
};

std::shared_ptr<BufferedSink> gSink;
// What the fatal signals' handler writes: the sink while it is the output.
BufferedSink* volatile gFatalSink = nullptr;

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gPrevious[std::size(FatalSignals)];

void OnFatalSignal(int signal, siginfo_t* info, void*) {
    if (BufferedSink* sink = gFatalSink; sink != nullptr) sink->WriteForFatalSignal();
    gFatalSink = nullptr;
    // The handling there was before (the default's core dump, a sanitizer's
    // report) goes on: a fault recurs when the instruction runs again, a
    // raised signal is raised again.
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        if (FatalSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
    }
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

void InstallFatalSignalHandlers() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(FatalSignals[i], &action, &gPrevious[i]);
    }
    std::atexit([] { FlushLog(); });
}

std::int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void UseSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    auto logger = std::make_shared<spdlog::logger>("", std::move(sink));
    logger->set_pattern(std::string(CurrentLogPattern()));
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace

void BufferLogOutput(int fd, std::function<std::int64_t()> now) {
    FlushLog();
    gFatalSink = nullptr;
    gSink = std::make_shared<BufferedSink>(fd, now ? std::move(now) : &SteadyMicros);
    UseSink(gSink);
    gFatalSink = gSink.get();
    InstallFatalSignalHandlers();
}

void UnbufferLogOutput() {
    if (!gSink) return;
    FlushLog();
    gFatalSink = nullptr;
    UseSink(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    gSink.reset();
}

void FlushLog() {
    if (gSink) gSink->flush();
}

void FlushLogIfOlderThan(std::int64_t micros) {
    if (gSink) gSink->FlushIfOlderThan(micros);
}

}  // namespace engine
