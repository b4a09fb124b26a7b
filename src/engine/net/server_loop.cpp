#include "engine/net/server_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/net/network_server.h"
#include "engine/world.h"

namespace engine {

namespace {
// Longest sleep when no routine waits; the transport wakes earlier on traffic.
constexpr Micros IdleWait = 100'000;
}  // namespace

void RunServerLoop(World& world, NetworkServer& server, const std::function<bool()>& stopRequested,
                   Micros minStepInterval) {
    using Steady = std::chrono::steady_clock;
    while (!stopRequested() && server.IsActive()) {
        const auto stepStart = Steady::now();
        world.Step();
        if (minStepInterval > 0) {
            std::this_thread::sleep_until(stepStart + std::chrono::microseconds(minStepInterval));
        }
        Micros wait = IdleWait;
        if (std::optional<Micros> due = world.Routines().NextDue()) {
            const Micros now = SecondsToMicros(world.RealTimeSinceStartup());
            wait = std::clamp<Micros>(*due - now, 0, IdleWait);
        }
        if (wait > 0) server.Transport().Wait(wait);
    }
    World::Scope scope(world);
    server.Stop();
}

}  // namespace engine
