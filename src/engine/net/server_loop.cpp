#include "engine/net/server_loop.h"

#include <algorithm>

#include "engine/net/network_server.h"
#include "engine/world.h"

namespace engine {

namespace {
// Longest sleep when no routine waits; the transport wakes earlier on traffic.
constexpr Micros IdleWait = 100'000;
}  // namespace

void RunServerLoop(World& world, NetworkServer& server,
                   const std::function<bool()>& stopRequested) {
    while (!stopRequested() && server.IsActive()) {
        world.Step();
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
