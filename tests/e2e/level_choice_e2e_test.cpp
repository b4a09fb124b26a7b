// End to end: the computer's level chosen on the colour page of the real
// program, in a window on a virtual X display, is kept in the player's
// preference folder and shown again by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "e2e/desktop.h"
#include "e2e/pixels.h"
#include "e2e/program_window.h"
#include "engine/clock.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace ballfall::e2e {
namespace {

constexpr int WindowWidth = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.x);
constexpr int WindowHeight = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.y);
constexpr Seconds StartTimeout{20.0};
constexpr Seconds ChoiceTimeout{10.0};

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

    // One run of the program, its preference folder under OutputDir, and its
    // window once mapped (each run numbers its frames from 0).
    std::unique_ptr<ProgramWindow> Start(ChildProcess& program) {
#ifndef BALLFALL_PROGRAM
        (void)program;
        return nullptr;
#else
        ChildProcess::Options options;
        options.environment = ProgramEnvironment(display.Name(), OutputDir / "data");
        options.logPath = (OutputDir / "program.log").string();
        const auto failure =
            program.Start(BALLFALL_PROGRAM,
                          {"--window-size", std::to_string(WindowWidth),
                           std::to_string(WindowHeight), "--software-renderer", "--server",
                           "127.0.0.1:9", "--screenshot-dir", (OutputDir / "frames").string()},
                          options);
        EXPECT_FALSE(failure) << *failure;
        auto window = std::make_unique<ProgramWindow>(display.Name(), OutputDir / "frames");
        if (failure || !window->Find(program)) return nullptr;
        return window;
#endif
    }

    // Frames until the colour page shows with `lit` as the chosen level.
    bool ShowsChosen(ChildProcess& program, ProgramWindow& window, engine::Vec2 lit,
                     engine::Vec2 dim) {
        auto shows = [&](const RgbaImage& image) {
            return Near(PixelAt(image, lit), places.buttonFill, 4) &&
                   !Near(PixelAt(image, dim), places.buttonFill, 30);
        };
        const auto image = window.WaitFor(program, ChoiceTimeout, shows);
        if (image && shows(*image)) return true;
        last = image;
        return false;
    }

    VirtualDisplay display;
    Places places = ReadPlaces();
    std::optional<RgbaImage> last;  // the last frame that did not show it
};

TEST_F(LevelChoiceE2eTest, TheLevelChosenOnTheColourPageIsShownAgainInTheNextRun) {
    {
        ChildProcess first;
        const auto window = Start(first);
        ASSERT_TRUE(window) << ReadTextFile((OutputDir / "program.log").string());
        ASSERT_TRUE(window->Screenshot(first)) << "the program draws";
        ASSERT_TRUE(window->Click(places.playVsComputer));
        EXPECT_TRUE(ShowsChosen(first, *window, places.easy, places.hard)) << "a first run: Easy";
        ASSERT_TRUE(window->Click(places.hard));
        EXPECT_TRUE(ShowsChosen(first, *window, places.hard, places.easy));
        first.Stop();
    }
    EXPECT_EQ(
        ReadTextFile((OutputDir / "data" / "ballfall" / "ballfall" / "settings.txt").string()),
        "computer_level=Hard\n");
    ChildProcess next;
    const auto window = Start(next);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->Screenshot(next)) << "the program draws";
    ASSERT_TRUE(window->Click(places.playVsComputer));
    const bool remembered = ShowsChosen(next, *window, places.hard, places.easy);
    if (!remembered && last) engine::ui::WritePng(*last, (OutputDir / "not_shown.png").string());
    EXPECT_TRUE(remembered) << "Hard, remembered";
    next.Stop();
}

}  // namespace
}  // namespace ballfall::e2e
