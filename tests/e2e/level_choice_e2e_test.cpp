// End to end: the computer's level chosen on the colour page of the real
// program, in a window on a virtual X display, is kept in the player's
// preference folder and shown again by the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "e2e/desktop.h"
#include "engine/clock.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace ballfall::e2e {
namespace {

using engine::ui::Color;
using engine::ui::RgbaImage;
using Clock = std::chrono::steady_clock;

constexpr int WindowWidth = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.x);
constexpr int WindowHeight = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.y);
constexpr Seconds StartTimeout{20.0};
constexpr Seconds ToolTimeout{10.0};

#ifdef BALLFALL_E2E_DIR
const std::filesystem::path OutputDir = std::filesystem::path(BALLFALL_E2E_DIR) / "level";
#else
const std::filesystem::path OutputDir = std::filesystem::temp_directory_path() / "ballfall_level";
#endif

// The centres of the home page's "Play vs computer" and of the level buttons,
// from a headless copy of the scene (one pixel per layout unit on screen).
struct Places {
    engine::Vec2 playVsComputer;
    engine::Vec2 easy;
    engine::Vec2 hard;
    Color buttonFill;
};

Places ReadPlaces() {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope(world);
    auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    const ClientScene scene = BuildClientScene(world, ui);
    scene.colorPage->SetShown(true);
    ui.Layout();
    // Left of the label, on the button's own fill.
    const engine::Vec2 offLabel{-60.0f, 0.0f};
    Places places;
    places.playVsComputer = scene.homePage->Find("play_vs_computer")->layoutRect.Center();
    places.easy = scene.colorPage->Find("level_Easy")->layoutRect.Center() + offLabel;
    places.hard = scene.colorPage->Find("level_Hard")->layoutRect.Center() + offLabel;
    engine::ui::SpriteAtlas atlas;
    art::RegisterArt(atlas);
    const auto* button = atlas.Find(art::Button);
    places.buttonFill = button->pixels.PixelAt(button->pixels.width / 2, button->pixels.height / 2);
    return places;
}

bool Near(Color a, Color b, int tolerance) {
    auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

class LevelChoiceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef BALLFALL_PROGRAM
        GTEST_SKIP() << "the program is not built";
#else
        std::filesystem::remove_all(OutputDir);
        std::filesystem::create_directories(OutputDir / "frames");
        if (auto failure = display.Start(WindowWidth + 60, WindowHeight + 60, StartTimeout,
                                         (OutputDir / "xvfb.log").string())) {
            GTEST_SKIP() << *failure;
        }
#endif
    }

    // One run of the program; its preference folder lives under OutputDir.
    void Start(ChildProcess& program) {
        taken = 0;  // each run numbers its frames from 0
#ifdef BALLFALL_PROGRAM
        ChildProcess::Options options;
        options.environment = EnvironmentWith({{"DISPLAY", display.Name()},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               {"XDG_DATA_HOME", (OutputDir / "data").string()},
                                               { "ASAN_OPTIONS",
                                                 "detect_leaks=0" }});
        options.logPath = (OutputDir / "program.log").string();
        const auto failure =
            program.Start(BALLFALL_PROGRAM,
                          {"--window-size", std::to_string(WindowWidth),
                           std::to_string(WindowHeight), "--software-renderer", "--server",
                           "127.0.0.1:9", "--screenshot-dir", (OutputDir / "frames").string()},
                          options);
        ASSERT_FALSE(failure) << *failure;
#endif
    }

    [[nodiscard]] bool Tool(const std::vector<std::string>& arguments) const {
        return RunCommand("xdotool", arguments, EnvironmentWith({{"DISPLAY", display.Name()}}),
                          ToolTimeout)
            .has_value();
    }
    // The program's window once mapped, with the keyboard; empty if none came.
    std::string FindWindow(ChildProcess& program) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && program.Running()) {
            const auto found =
                RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^ballfall$"},
                           EnvironmentWith({{"DISPLAY", display.Name()}}), ToolTimeout);
            if (found && !found->empty()) {
                const std::string window = found->substr(0, found->find('\n'));
                if (Tool({"windowfocus", window})) return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
    bool Click(const std::string& window, engine::Vec2 at) const {
        return Tool({"mousemove", "--window", window, std::to_string(static_cast<int>(at.x)),
                     std::to_string(static_cast<int>(at.y)), "click", "1"});
    }
    // F12, then the saved frame once it is whole.
    std::optional<RgbaImage> Frame(ChildProcess& program, const std::string& window) {
        char name[32];
        std::snprintf(name, sizeof(name), "screenshot_%03d.bmp", taken);
        const std::filesystem::path path = OutputDir / "frames" / name;
        if (!Tool({"key", "--window", window, "F12"})) return std::nullopt;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && program.Running()) {
            if (auto image = engine::ui::ReadBmp(path.string())) {
                ++taken;
                std::filesystem::remove(path);
                return image;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return std::nullopt;
    }
    // Frames until the colour page shows with `lit` as the chosen level.
    bool ShowsChosen(ChildProcess& program, const std::string& window, engine::Vec2 lit,
                     engine::Vec2 dim) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            const auto image = Frame(program, window);
            if (!image) return false;
            const Color on = image->PixelAt(static_cast<int>(lit.x), static_cast<int>(lit.y));
            const Color off = image->PixelAt(static_cast<int>(dim.x), static_cast<int>(dim.y));
            if (Near(on, places.buttonFill, 4) && !Near(off, places.buttonFill, 30)) return true;
            last = *image;
        }
        return false;
    }

    VirtualDisplay display;
    Places places = ReadPlaces();
    std::optional<RgbaImage> last;  // the last frame that did not show it
    int taken = 0;
};

TEST_F(LevelChoiceE2eTest, TheLevelChosenOnTheColourPageIsShownAgainInTheNextRun) {
    {
        ChildProcess first;
        Start(first);
        const std::string window = FindWindow(first);
        ASSERT_FALSE(window.empty()) << ReadTextFile((OutputDir / "program.log").string());
        ASSERT_TRUE(Frame(first, window)) << "the program draws";
        ASSERT_TRUE(Click(window, places.playVsComputer));
        EXPECT_TRUE(ShowsChosen(first, window, places.easy, places.hard)) << "a first run: Easy";
        ASSERT_TRUE(Click(window, places.hard));
        EXPECT_TRUE(ShowsChosen(first, window, places.hard, places.easy));
        first.Stop();
    }
    EXPECT_EQ(
        ReadTextFile((OutputDir / "data" / "ballfall" / "ballfall" / "settings.txt").string()),
        "computer_level=Hard\n");
    ChildProcess next;
    Start(next);
    const std::string window = FindWindow(next);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Frame(next, window)) << "the program draws";
    ASSERT_TRUE(Click(window, places.playVsComputer));
    const bool remembered = ShowsChosen(next, window, places.hard, places.easy);
    if (!remembered && last) engine::ui::WritePng(*last, (OutputDir / "not_shown.png").string());
    EXPECT_TRUE(remembered) << "Hard, remembered";
    next.Stop();
}

}  // namespace
}  // namespace ballfall::e2e
