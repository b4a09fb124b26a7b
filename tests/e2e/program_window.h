#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/desktop.h"
#include "engine/math.h"
#include "engine/ui/rgba_image.h"

namespace ballfall::e2e {

// The environment the program runs in on X `display`: the X11 video driver
// (never Wayland), its preference folder under `dataHome`, and the
// sanitizer's options with the leak report off (the display libraries keep
// a few allocations to the end; not ours to report).
[[nodiscard]] std::vector<std::string> ProgramEnvironment(const std::string& display,
                                                          const std::filesystem::path& dataHome);

// The program's window on one virtual display, driven through xdotool as a
// player would (pointer moves, clicks, keys), and the frames the program
// saves on F12 into `screenshots`.
class ProgramWindow {
public:
    ProgramWindow(const std::string& display, std::filesystem::path screenshots);

    // Runs xdotool with `arguments` on this display; false when it fails.
    [[nodiscard]] bool Tool(const std::vector<std::string>& arguments) const;
    // Waits for the program's window to be mapped, then gives it the keyboard.
    [[nodiscard]] bool Find(ChildProcess& program);
    [[nodiscard]] bool Click(engine::Vec2 at) const;
    [[nodiscard]] bool Keys(const std::vector<std::string>& keys) const;
    // Presses F12 and reads the frame the program saves; the file is removed
    // once read, so the folder keeps only the frames the test names.
    [[nodiscard]] std::optional<engine::ui::RgbaImage> Screenshot(ChildProcess& program);
    // Takes frames until `done` holds for one or `timeout` passes; the last frame.
    std::optional<engine::ui::RgbaImage> WaitFor(
        ChildProcess& program, Seconds timeout,
        const std::function<bool(const engine::ui::RgbaImage&)>& done);

private:
    std::vector<std::string> _environment;
    std::filesystem::path _screenshots;
    std::string _window;
    int _taken = 0;
};

}  // namespace ballfall::e2e
