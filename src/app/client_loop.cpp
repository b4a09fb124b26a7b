#include "app/client_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/ui/sdl/sdl_backend.h"
#include "engine/world.h"

namespace ballfall {

int RunClientLoop(engine::World& world, engine::ui::sdl::Backend& backend,
                  const ClientLoopOptions& options) {
    using Clock = std::chrono::steady_clock;
    // The loop is capped at the configured rate even with vsync: a turn-based
    // board needs no more, and virtual displays report vsync without waiting.
    const double rate = std::max(1.0, options.framesPerSecond);
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto next = Clock::now();
    std::uint64_t frames = 0;
    while (!backend.QuitRequested()) {
        engine::World::Scope scope(world);
        world.Step();
        ++frames;
        if (options.maxFrames != 0 && frames >= options.maxFrames) break;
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
