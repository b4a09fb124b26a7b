#pragma once

#include <cstdint>
#include <string>

namespace engine {
class World;
}
namespace engine::ui::sdl {
class Backend;
}

namespace ballfall {

struct ClientLoopOptions {
    // Stop after this many frames (0: run until the window closes).
    std::uint64_t maxFrames = 0;
    // Save the last frame here before returning (PNG or BMP by extension).
    std::string screenshotPath;
    // The frame rate kept when the display does not pace presents itself.
    double framesPerSecond = 60.0;
};

// The client's frame loop: steps the world once per displayed frame until
// the window is closed. The backend draws and presents inside each step; when
// its presents are not paced by the display, the loop sleeps to keep the
// frame rate. Returns the program's exit code.
int RunClientLoop(engine::World& world, engine::ui::sdl::Backend& backend,
                  const ClientLoopOptions& options = {});

}  // namespace ballfall
