#include "app/client_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/ui/sdl/sdl_backend.h"
#include "engine/world.h"

namespace ballfall {

namespace {
// With vsync the display paces the loop; this only caps a display that reports
// vsync but does not wait (virtual displays do that).
constexpr double VsyncCapFramesPerSecond = 240.0;
}  // namespace

int RunClientLoop(engine::World& world, engine::ui::sdl::Backend& backend,
                  const ClientLoopOptions& options) {
    using Clock = std::chrono::steady_clock;
    const double rate =
        backend.VsyncActive() ? VsyncCapFramesPerSecond : std::max(1.0, options.framesPerSecond);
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
