#include "app/client_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/clock.h"
#include "engine/net/network_manager.h"
#include "engine/ui/sdl/sdl_backend.h"
#include "engine/world.h"

namespace ballfall {

namespace {

// How long an idle loop may sleep before its next step.
double IdleWait(engine::World& world, const engine::ui::sdl::Backend& backend,
                const ClientLoopOptions& options, double frame) {
    double wait = std::max(frame, options.idleWakeSeconds);
    // A connected client reads its messages once a frame, as when drawing.
    if (const auto* net = world.FindService<engine::NetworkManager>();
        net && net->Client() && net->Client()->IsActive()) {
        wait = frame;
    }
    if (const std::optional<engine::Micros> due = world.Routines().NextDue()) {
        wait = std::min(wait, engine::MicrosToSeconds(*due) - world.RealTimeSinceStartup());
    }
    if (const double own = backend.SecondsToNextOwnChange(); own >= 0.0) wait = std::min(wait, own);
    return std::max(0.0, wait);
}

}  // namespace

int RunClientLoop(engine::World& world, engine::ui::sdl::Backend& backend,
                  const ClientLoopOptions& options) {
    using Clock = std::chrono::steady_clock;
    // The loop is capped at the configured rate even with vsync: a turn-based
    // board needs no more, and virtual displays report vsync without waiting.
    const double rate = std::max(1.0, options.framesPerSecond);
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto started = Clock::now();
    const auto deadline =
        started + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(std::max(0.0, options.maxSeconds)));
    auto next = started;
    std::uint64_t frames = 0;
    while (!backend.QuitRequested()) {
        engine::World::Scope scope(world);
        world.Step();
        ++frames;
        if (options.maxFrames != 0 && frames >= options.maxFrames) break;
        if (options.maxSeconds > 0.0 && Clock::now() >= deadline) break;
        if (!backend.DrewLastStep()) {
            backend.WaitForEvent(IdleWait(world, backend, options, 1.0 / rate));
            next = Clock::now();
            continue;
        }
        next += interval;
        const auto now = Clock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else {
            next = now;  // a slow frame: do not race to catch up
        }
    }
    if (!options.screenshotPath.empty() && !backend.SaveScreenshot(options.screenshotPath))
        return 1;
    return 0;
}

}  // namespace ballfall
