// The real program on a virtual display at four window sizes (portrait
// phones large and small, and a landscape screen): the window keeps the
// size asked for, nothing is drawn outside it, and the score label of every
// waiting ball sits inside its ball, large enough to read. Frames are kept
// as PNG files in build/tests/e2e/screens/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "app/scene_layout.h"
#include "board/board_layout.h"
#include "e2e/desktop.h"
#include "e2e/pixels.h"
#include "e2e/program_window.h"
#include "engine/clock.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/ui_root.h"
#include "engine/ui/view_transform.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"
#include "views/grid.h"
#include "views/grid_system.h"

namespace ballfall::e2e {
namespace {

using engine::Vec2;

#ifdef BALLFALL_E2E_DIR
const std::filesystem::path OutputDir = std::filesystem::path(BALLFALL_E2E_DIR) / "screens";
#else
const std::filesystem::path OutputDir = std::filesystem::temp_directory_path() / "screens";
#endif
constexpr const char* NoServer = "127.0.0.1:9";
constexpr int HumanColor = 2;  // blue: a light ball with a dark label
// Smallest label height, in pixels, that still reads (the 360 x 640 screen).
constexpr int MinLabelPixels = 7;
const Seconds Timeout{20.0};

struct Size {
    int width;
    int height;
    [[nodiscard]] std::string Name() const {
        return std::to_string(width) + "x" + std::to_string(height);
    }
};

// Where the cells of the game page's board lie in a window of this size:
// the scene built without a display, laid out for the same layout units.
std::vector<Rect> WaitingCells(Size size) {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope(world);
    auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    ClientScene scene = BuildClientScene(world, ui);
    const Vec2 pixels{static_cast<float>(size.width), static_cast<float>(size.height)};
    ui.SetReferenceSize(layout::ReferenceSizeFor(pixels));
    scene.homePage->SetShown(false);
    scene.offlineGamePage->SetShown(true);
    scene.offlineGameManager->StartGame(HumanColor);
    ui.Layout();
    const auto transform = engine::ui::ViewTransform::Fit(ui.ReferenceSize(), pixels);
    std::vector<Rect> cells;
    for (int column = 0; column < BoardLayout::Width; ++column) {
        const Grid* cell = GridSystem::Singleton()->GetGrid(BoardLayout::WaitingRow, column);
        cells.push_back(transform.ToWindow(cell->GetElement().layoutRect));
    }
    return cells;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    [[nodiscard]] bool Empty() const { return right < left; }
    [[nodiscard]] bool Inside(const Box& outer) const {
        return left >= outer.left && top >= outer.top && right <= outer.right &&
               bottom <= outer.bottom;
    }
};

class ScreenSizesE2eTest : public ::testing::TestWithParam<Size> {};

TEST_P(ScreenSizesE2eTest, TheGamePageFitsTheWindowAndBallLabelsRead) {
#ifndef BALLFALL_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    const Size size = GetParam();
    std::filesystem::create_directories(OutputDir / size.Name());
    for (const auto& entry : std::filesystem::directory_iterator(OutputDir / size.Name()))
        std::filesystem::remove(entry.path());
    VirtualDisplay display;
    if (auto failure = display.Start(std::max(size.width, size.height) + 100,
                                     std::max(size.width, size.height) + 100, Timeout,
                                     (OutputDir / (size.Name() + "_xvfb.log")).string())) {
        GTEST_SKIP() << *failure;
    }
    const auto environment = ProgramEnvironment(display.Name(), OutputDir / "data");
    ChildProcess program;
    ChildProcess::Options options;
    options.environment = environment;
    options.logPath = (OutputDir / (size.Name() + "_program.log")).string();
    ASSERT_FALSE(program.Start(BALLFALL_PROGRAM,
                               {"--seed", "7", "--window-size", std::to_string(size.width),
                                std::to_string(size.height), "--software-renderer", "--server",
                                NoServer, "--screenshot-dir", (OutputDir / size.Name()).string()},
                               options));
    std::string window;
    for (int tries = 0; tries < 100 && window.empty() && program.Running(); ++tries) {
        if (auto found = RunCommand("xdotool", {"search", "--onlyvisible", "--name", "^ballfall$"},
                                    environment, Seconds(5.0));
            found && !found->empty()) {
            window = found->substr(0, found->find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << ReadTextFile(options.logPath);
    auto keys = [&](const std::vector<std::string>& pressed) {
        std::vector<std::string> arguments{"key", "--window", window, "--delay", "40"};
        arguments.insert(arguments.end(), pressed.begin(), pressed.end());
        return RunCommand("xdotool", arguments, environment, Seconds(10.0)).has_value();
    };
    // By keyboard alone: "Play vs computer", then the third colour, Blue.
    ASSERT_TRUE(keys({"Down", "Return"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(keys({"Down", "Down", "Down", "Return"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(keys({"F12"}));
    const auto shot = OutputDir / size.Name() / "screenshot_000.bmp";
    std::optional<RgbaImage> frame;
    for (int tries = 0; tries < 100 && !frame; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        frame = engine::ui::ReadBmp(shot.string());
    }
    ASSERT_TRUE(frame) << ReadTextFile(options.logPath);
    engine::ui::WritePng(*frame, (OutputDir / (size.Name() + ".png")).string());
    ASSERT_EQ(frame->width, size.width) << "the window keeps the size asked for";
    ASSERT_EQ(frame->height, size.height);

    // Nothing is drawn at the window's edges: the page's own colour all round.
    const Color background = frame->PixelAt(1, size.height / 2);
    int edge = 0;
    for (int x = 0; x < size.width; ++x) {
        edge += !Near(frame->PixelAt(x, 0), background, 3);
        edge += !Near(frame->PixelAt(x, size.height - 1), background, 3);
    }
    for (int y = 0; y < size.height; ++y) {
        edge += !Near(frame->PixelAt(0, y), background, 3);
        edge += !Near(frame->PixelAt(size.width - 1, y), background, 3);
    }
    EXPECT_EQ(edge, 0) << "pixels of some element at the window's edge";

    // Each waiting ball: its label's dark pixels lie inside the ball's own colour.
    const Color ball = art::PlayerColor(HumanColor);
    const Color label = art::LabelColorOn(HumanColor);
    int checked = 0;
    for (const Rect& cell : WaitingCells(size)) {
        Box body;
        Box text;
        for (int y = static_cast<int>(cell.y); y < static_cast<int>(cell.y + cell.height); ++y) {
            for (int x = static_cast<int>(cell.x); x < static_cast<int>(cell.x + cell.width); ++x) {
                const Color pixel = frame->PixelAt(x, y);
                if (Near(pixel, ball, 40)) body.Add(x, y);
                // The label's own ink (its core, not its softened edge): the
                // page's dark between the tiles is no label.
                if (Near(pixel, label, 12) && !Near(pixel, background, 8)) text.Add(x, y);
            }
        }
        ASSERT_FALSE(body.Empty()) << "a ball in the waiting row";
        if (text.Empty()) continue;
        ++checked;
        EXPECT_TRUE(text.Inside(body)) << size.Name() << ": a label reaches out of its ball";
        // Its height, softened edges included, inside the ball.
        Box glyphs;
        for (int y = body.top; y <= body.bottom; ++y) {
            for (int x = body.left; x <= body.right; ++x) {
                if (Near(frame->PixelAt(x, y), label, 70)) glyphs.Add(x, y);
            }
        }
        EXPECT_GE(glyphs.bottom - glyphs.top + 1, MinLabelPixels)
            << size.Name() << ": label too small";
    }
    EXPECT_GE(checked, BoardLayout::Width / 2);
    program.Stop();
#endif
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenSizesE2eTest,
                         ::testing::Values(Size{720, 1280}, Size{1080, 1920}, Size{360, 640},
                                           Size{1280, 720}),
                         [](const ::testing::TestParamInfo<Size>& size) {
                             return size.param.Name();
                         });

}  // namespace
}  // namespace ballfall::e2e
