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
    // Stop after this many steps (0: run until the window closes).
    std::uint64_t maxFrames = 0;
    // Stop after this many seconds of real time (0: no limit).
    double maxSeconds = 0.0;
    // Save the last frame here before returning (PNG or BMP by extension).
    std::string screenshotPath;
    // The frame rate kept while the picture changes (input, routines,
    // network, animations).
    double framesPerSecond = 60.0;
    // Longest sleep of an idle client that has no server connection to
    // serve; a connected one wakes once a frame to read the network.
    double idleWakeSeconds = 0.25;
};

// The client's frame loop: steps the world until the window is closed. While
// the picture changes it keeps the frame rate; when a step changed nothing
// on screen the loop sleeps until a window event, the next due routine or
// the idle wake-up, whichever is first, so an idle client costs next to
// nothing. Returns the program's exit code.
int RunClientLoop(engine::World& world, engine::ui::sdl::Backend& backend,
                  const ClientLoopOptions& options = {});

}  // namespace ballfall
