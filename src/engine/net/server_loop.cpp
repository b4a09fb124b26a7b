#include "engine/net/server_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
}  // namespace

void RunServerLoop(World& world, NetworkServer& server, const std::function<bool()>& stopRequested,
                   Micros minStepInterval,
                   const std::function<void(Micros stepMicros)>& afterStep) {
    using Steady = std::chrono::steady_clock;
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
