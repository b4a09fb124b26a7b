#include "engine/net/server_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "engine/log.h"
#include "engine/net/network_server.h"
#include "engine/world.h"

namespace engine {

namespace {
// Longest sleep when no routine waits; the transport wakes earlier on traffic.
constexpr Micros IdleWait = 100'000;
// A buffered log's lines wait at most about this long under load, and are
// written before any sleep that long or longer (see BufferLogOutput).
constexpr Micros LogLineDelay = 50'000;
constexpr Micros LogFlushBeforeWait = 5'000;

// The loop's sleeps are a millisecond or less, and the kernel lets a
// thread's timer run late by its slack (50 us by default) to group wake-ups:
// a tenth of every step interval. For as long as the loop runs, this thread
// asks for the least slack, and gets its old slack back after.
#if defined(__linux__)
class PreciseSleeps {
public:
    PreciseSleeps() {
        const int old = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (old > 0 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) _old = old;
    }
    ~PreciseSleeps() {
        if (_old > 0) (void)::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(_old), 0, 0, 0);
    }
    PreciseSleeps(const PreciseSleeps&) = delete;
    PreciseSleeps& operator=(const PreciseSleeps&) = delete;

private:
    int _old = 0;
};
#else
// Elsewhere the sleeps keep the system's own slack.
struct PreciseSleeps {};
#endif
}  // namespace

void RunServerLoop(World& world, NetworkServer& server, const std::function<bool()>& stopRequested,
                   Micros minStepInterval,
                   const std::function<void(Micros stepMicros)>& afterStep) {
    using Steady = std::chrono::steady_clock;
    [[maybe_unused]] const PreciseSleeps precise;
    const auto started = Steady::now();
    std::uint64_t steps = 0;
    while (!stopRequested() && server.IsActive()) {
        const auto stepStart = Steady::now();
        world.Step();
        ++steps;
        if (afterStep) {
            afterStep(
                std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - stepStart)
                    .count());
        }
        if (minStepInterval > 0) {
            std::this_thread::sleep_until(stepStart + std::chrono::microseconds(minStepInterval));
        }
        Micros wait = IdleWait;
        if (std::optional<Micros> due = world.Routines().NextDue()) {
            const Micros now = SecondsToMicros(world.RealTimeSinceStartup());
            wait = std::clamp<Micros>(*due - now, 0, IdleWait);
        }
        if (wait >= LogFlushBeforeWait) {
            FlushLog();
        } else {
            FlushLogIfOlderThan(LogLineDelay);
        }
        if (wait > 0) server.Transport().Wait(wait);
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
    Log::Info("Stepped {} times in {:.1f} s ({:.0f} steps a second).", steps, seconds,
              seconds > 0 ? static_cast<double>(steps) / seconds : 0.0);
    World::Scope scope(world);
    server.Stop();
    FlushLog();
}

}  // namespace engine
