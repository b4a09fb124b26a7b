/*
 * Finds the program's window on an X display, sends it pointer and key input through xdotool, and
 * collects the frames it saves. Find has to succeed first: it stores the window id that Click aims
 * at and sets the focus that Keys depends on. Screenshot presses F12 through Keys and polls for
 * the next numbered file, and WaitFor repeats that until a frame satisfies the caller. The waiting
 * loops end early once the program stops running.
 */
#include "e2e/program_window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ballfall::e2e {

namespace {

using Clock = std::chrono::steady_clock;

const Seconds WindowTimeout{30.0};
const Seconds ScreenshotTimeout{10.0};
const Seconds ToolTimeout{10.0};

// Measured on the steady clock, so a change of the system time neither shortens nor stretches a
// wait.
Clock::time_point DeadlineAfter(Seconds timeout) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
}

}  // namespace

std::vector<std::string> ProgramEnvironment(const std::string& display,
                                            const std::filesystem::path& dataHome) {
    std::string sanitizer = "detect_leaks=0";
    // The caller's options are kept in front: "abort_on_error=1" becomes
    // "abort_on_error=1:detect_leaks=0". The later entry wins, so the leak report stays off even
    // if the caller turned it on.
    if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given)
        sanitizer = std::string(given) + ":" + sanitizer;
    return EnvironmentWith({{"DISPLAY", display},
                            {"WAYLAND_DISPLAY", ""},
                            {"SDL_VIDEODRIVER", "x11"},
                            {"XDG_DATA_HOME", dataHome.string()},
                            {"ASAN_OPTIONS", sanitizer}});
}

ProgramWindow::ProgramWindow(const std::string& display, std::filesystem::path screenshots)
    : _environment(EnvironmentWith({{"DISPLAY", display}})), _screenshots(std::move(screenshots)) {}

bool ProgramWindow::Tool(const std::vector<std::string>& arguments) const {
    return RunCommand("xdotool", arguments, _environment, ToolTimeout).has_value();
}

bool ProgramWindow::Find(ChildProcess& program) {
    const auto deadline = DeadlineAfter(WindowTimeout);
    while (Clock::now() < deadline && program.Running()) {
        const auto found =
            RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^ballfall$"}, _environment,
                       ToolTimeout);
        if (found && !found->empty()) {
            // xdotool prints one id per line; with several matches the first is taken.
            _window = found->substr(0, found->find('\n'));
            return Tool({"mousemove", "--window", _window, "1", "1"}) &&
                   Tool({"windowfocus", _window});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool ProgramWindow::Click(engine::Vec2 at) const {
    // Coordinates are relative to the window and cut to whole pixels. Moving and clicking go in
    // one call, so the click follows the move directly.
    return Tool({"mousemove", "--window", _window, std::to_string(static_cast<int>(at.x)),
                 std::to_string(static_cast<int>(at.y)), "click", "1"});
}

bool ProgramWindow::Keys(const std::vector<std::string>& keys) const {
    // No window is named here, so the keys go to whichever one has the focus.
    std::vector<std::string> arguments{"key", "--delay", "15"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return Tool(arguments);
}

std::optional<engine::ui::RgbaImage> ProgramWindow::Screenshot(ChildProcess& program) {
    char name[32];
    // The number must keep step with the program's own count, which starts at 000: the third frame
    // is expected as screenshot_002.bmp.
    std::snprintf(name, sizeof(name), "screenshot_%03d.bmp", _taken);
    const std::filesystem::path path = _screenshots / name;
    if (!Keys({"F12"})) return std::nullopt;
    const auto deadline = DeadlineAfter(ScreenshotTimeout);
    while (Clock::now() < deadline && program.Running()) {
        // Read until whole: the program may still be writing it.
        if (auto image = engine::ui::ReadBmp(path.string())) {
            // Counted only once a frame has been read whole, so the next call looks for the
            // following name.
            ++_taken;
            std::filesystem::remove(path);
            return image;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return std::nullopt;
}

std::optional<engine::ui::RgbaImage> ProgramWindow::WaitFor(
    ChildProcess& program, Seconds timeout,
    const std::function<bool(const engine::ui::RgbaImage&)>& done) {
    const auto deadline = DeadlineAfter(timeout);
    std::optional<engine::ui::RgbaImage> last;
    // The check comes after the first frame, so even a zero timeout takes one.
    do {
        auto image = Screenshot(program);
        // A failed screenshot ends the wait with the frame before it, or nothing if there was
        // none. A returned frame therefore need not satisfy done, and callers have to test it
        // themselves.
        if (!image) return last;
        last = std::move(image);
        if (done(*last)) return last;
    } while (Clock::now() < deadline);
    return last;
}

}  // namespace ballfall::e2e
