// End to end: the real program in a window on a virtual X display, a whole
// game against the computer played through real pointer and key events, and
// the frames it saves checked by their pixels.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "board/board_layout.h"
#include "e2e/desktop.h"
#include "e2e/pixels.h"
#include "e2e/program_window.h"
#include "engine/clock.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"

namespace ballfall::e2e {
namespace {

using engine::ui::Element;
using Clock = std::chrono::steady_clock;

// The window shows the layout at one pixel per layout unit, so the places of
// the controls in a headless copy of the scene are their pixels on screen.
constexpr int WindowWidth = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.x);
constexpr int WindowHeight = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.y);
// Room around the window on the virtual screen.
constexpr int ScreenMargin = 60;
constexpr int HumanColor = 2;  // blue
constexpr std::uint32_t Seed = 20261223;
constexpr int SelectorRow = BoardLayout::SelectorRow;
constexpr int WaitingRow = BoardLayout::WaitingRow;
constexpr int FirstFieldRow = BoardLayout::FirstFieldRow;
// A ball covers this many pixels of its colour in a 50-unit cell (about 430
// when drawn); a portal's purple ring, the nearest look-alike, about 90.
constexpr int BallPixels = 200;
// An empty default cell shows about 2000 pixels of its fill.
constexpr int DefaultCellPixels = 1500;
constexpr int ColorTolerance = 30;
// The program looks for a server for online play at start; offline play must
// not care that none answers (the discard port: nothing replies).
constexpr const char* NoServer = "127.0.0.1:9";

const Seconds DisplayStartTimeout{10.0};
const Seconds PageTimeout{10.0};
const Seconds GameTimeout{90.0};
const Seconds DropTimeout{1.5};

#ifdef BALLFALL_E2E_DIR
const std::filesystem::path OutputDir = BALLFALL_E2E_DIR;
#else
const std::filesystem::path OutputDir = std::filesystem::temp_directory_path() / "ballfall_e2e";
#endif

// Where the scene puts what the test clicks and looks at, read from the scene
// itself laid out headless, and the colours of the sprites drawn there.
struct ScreenMap {
    engine::Vec2 playVsComputer;
    std::array<engine::Vec2, art::PlayerColorCount> colorButtons{};
    Rect leaderBoard;
    Rect board;
    engine::Vec2 backgroundSpot;
    Rect panel;
    Rect winner;
    std::array<engine::Vec2, 2> finalBadges{};
    engine::Vec2 playAgain;
    Color cellFill;
    Color buttonFill;
    Color panelFill;
    Color backdrop;
    // Read from the home page's frame: the colour every page is painted with.
    Color pageBackground;

    // The board's last rows: empty on every page but the game's.
    [[nodiscard]] Rect LowerBoard() const {
        const Rect first = Cell(BoardLayout::Height - 3, 0);
        return Rect{board.x, first.y, board.width, board.y + board.height - first.y};
    }
    [[nodiscard]] Rect Cell(int row, int column) const {
        const float width = board.width / static_cast<float>(BoardLayout::Width);
        const float height = board.height / static_cast<float>(BoardLayout::Height);
        return Rect{board.x + width * static_cast<float>(column),
                    board.y + height * static_cast<float>(row), width, height};
    }

    static ScreenMap Read() {
        engine::ManualClock clock;
        engine::World world{engine::World::Settings{.clock = &clock, .recordLog = true}};
        engine::World::Scope scope(world);
        auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
        const ClientScene scene = BuildClientScene(world, ui);
        // Hidden elements keep their children unplaced: show everything measured.
        scene.colorPage->SetShown(true);
        scene.offlineGamePage->SetShown(true);
        scene.offlineGamePage->Find("result_popup")->SetShown(true);
        ui.Layout();
        auto rectOf = [](const Element& within, std::string_view name) {
            const Element* element = within.Find(name);
            EXPECT_NE(element, nullptr) << name;
            return element ? element->layoutRect : Rect{};
        };
        ScreenMap map;
        map.playVsComputer = rectOf(*scene.homePage, "play_vs_computer").Center();
        map.leaderBoard = rectOf(*scene.homePage, "leader_board");
        constexpr std::array<const char*, art::PlayerColorCount> Names = {
            "color_Purple", "color_Yellow", "color_Blue", "color_Red"};
        for (std::size_t k = 0; k < Names.size(); ++k)
            map.colorButtons[k] = rectOf(*scene.colorPage, Names[k]).Center();
        map.board = rectOf(*scene.offlineGamePage, "board");
        // Left of the board, clear of every control: only the page's own colour.
        map.backgroundSpot = {map.board.x / 2.0f, map.board.y + map.board.height / 2.0f};
        map.panel = rectOf(*scene.offlineGamePage, "panel");
        map.winner = rectOf(*scene.offlineGamePage, "winner");
        std::size_t badge = 0;
        for (const auto& child : scene.offlineGamePage->Find("panel")->Children()) {
            // Where the badge shows its colour, beside the symbol in its middle.
            const Rect& r = child->layoutRect;
            if (child->Name() == "final_badge" && badge < map.finalBadges.size())
                map.finalBadges[badge++] = {r.x + r.width * art::BadgeBodyPoint.x,
                                            r.y + r.height * art::BadgeBodyPoint.y};
        }
        EXPECT_EQ(badge, map.finalBadges.size());
        map.playAgain = rectOf(*scene.offlineGamePage, "play_again").Center();

        engine::ui::SpriteAtlas atlas;
        art::RegisterArt(atlas);
        auto centre = [&atlas](std::string_view name) {
            const auto* sprite = atlas.Find(name);
            EXPECT_NE(sprite, nullptr) << name;
            if (!sprite) return Color{};
            return sprite->pixels.PixelAt(sprite->pixels.width / 2, sprite->pixels.height / 2);
        };
        map.cellFill = centre(art::CellDefault);
        map.buttonFill = centre(art::Button);
        map.panelFill = centre(art::Panel);
        map.backdrop = centre(art::PopupBackdrop);
        return map;
    }
};

void Keep(const std::optional<RgbaImage>& image, const std::string& name) {
    if (image) engine::ui::WritePng(*image, (OutputDir / name).string());
}

// What a frame shows, read by its pixels at the places of the map.
class Frame {
public:
    Frame(const ScreenMap& map, const RgbaImage& image) : _map(map), _image(image) {}

    [[nodiscard]] bool HasBall(int row, int column, Color color) const {
        return CountNear(_image, _map.Cell(row, column), color, ColorTolerance) >= BallPixels;
    }
    [[nodiscard]] bool HasComputerBall(int row, int column) const {
        for (int color = 0; color < art::PlayerColorCount; ++color) {
            if (color != HumanColor && HasBall(row, column, art::PlayerColor(color))) return true;
        }
        return false;
    }
    [[nodiscard]] bool IsDefaultCell(int row, int column) const {
        return CountNear(_image, _map.Cell(row, column), _map.cellFill, 6) >= DefaultCellPixels;
    }
    // Columns of the waiting row holding one of the human's balls (shown only on their turn).
    [[nodiscard]] std::vector<int> HumanWaitingColumns() const {
        std::vector<int> columns;
        for (int c = 0; c < BoardLayout::Width; ++c) {
            if (HasBall(WaitingRow, c, Human())) columns.push_back(c);
        }
        return columns;
    }
    [[nodiscard]] bool ComputerWaiting() const {
        for (int c = 0; c < BoardLayout::Width; ++c) {
            if (HasComputerBall(WaitingRow, c)) return true;
        }
        return false;
    }
    [[nodiscard]] int DefaultFieldCells() const {
        int count = 0;
        for (int r = FirstFieldRow; r < BoardLayout::Height; ++r) {
            for (int c = 0; c < BoardLayout::Width; ++c) count += IsDefaultCell(r, c);
        }
        return count;
    }
    [[nodiscard]] int HumanFieldBalls() const {
        int count = 0;
        for (int r = FirstFieldRow; r < BoardLayout::Height; ++r) {
            for (int c = 0; c < BoardLayout::Width; ++c) count += HasBall(r, c, Human());
        }
        return count;
    }
    // The human's waiting column with the most empty default cells right below it.
    [[nodiscard]] int LongestClearFall() const {
        int best = 0;
        int bestRun = -1;
        for (int c : HumanWaitingColumns()) {
            int run = 0;
            while (FirstFieldRow + run < BoardLayout::Height &&
                   IsDefaultCell(FirstFieldRow + run, c))
                ++run;
            if (run > bestRun) {
                best = c;
                bestRun = run;
            }
        }
        return best;
    }
    [[nodiscard]] bool IsHomePage() const {
        return CountNear(_image, _map.leaderBoard, _map.buttonFill, 4) >
                   static_cast<int>(_map.leaderBoard.width * _map.leaderBoard.height * 0.6f) &&
               CountNear(_image, _map.LowerBoard(), _map.cellFill, 6) == 0;
    }
    [[nodiscard]] bool IsColorPage() const {
        // A spot right of the label: the colour's symbol is on its left.
        for (int color = 0; color < art::PlayerColorCount; ++color) {
            const engine::Vec2 spot =
                _map.colorButtons[static_cast<std::size_t>(color)] + engine::Vec2{110.0f, 0.0f};
            if (!Near(PixelAt(_image, spot), art::PlayerColor(color), 4)) return false;
        }
        return true;
    }
    [[nodiscard]] bool IsResultPopup() const {
        return Near(PixelAt(_image, _map.panel.Center() - engine::Vec2{180.0f, 0.0f}),
                    _map.panelFill, 4) &&
               Near(PixelAt(_image, _map.backgroundSpot), Dimmed(), 6);
    }
    // The page colour under the popup's backdrop.
    [[nodiscard]] Color Dimmed() const { return Over(_map.backdrop, _map.pageBackground); }
    [[nodiscard]] Color At(engine::Vec2 point) const { return PixelAt(_image, point); }
    [[nodiscard]] int NotPanelPixels(const Rect& rect) const {
        return static_cast<int>(rect.width * rect.height) -
               CountNear(_image, rect, _map.panelFill, 12);
    }

    static Color Human() { return art::PlayerColor(HumanColor); }

private:
    const ScreenMap& _map;
    const RgbaImage& _image;
};

class OfflineGameE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef BALLFALL_PROGRAM
        GTEST_SKIP() << "the program is not built";
#else
        std::filesystem::create_directories(OutputDir / "frames");
        for (const auto& entry : std::filesystem::directory_iterator(OutputDir / "frames"))
            std::filesystem::remove(entry.path());
        std::filesystem::remove(OutputDir / "xvfb.log");
        std::filesystem::remove(OutputDir / "program.log");
        if (auto failure = display.Start(WindowWidth + ScreenMargin, WindowHeight + ScreenMargin,
                                         DisplayStartTimeout, (OutputDir / "xvfb.log").string())) {
            GTEST_SKIP() << *failure;
        }
#endif
    }

    // Starts the program on the display, in a window of the layout's own size.
    void StartProgram() {
#ifdef BALLFALL_PROGRAM
        ChildProcess::Options options;
        // A preference folder of its own: the computer plays the first run's level.
        options.environment = ProgramEnvironment(display.Name(), OutputDir / "data");
        options.logPath = (OutputDir / "program.log").string();
        const auto failure = program.Start(
            BALLFALL_PROGRAM,
            {"--seed", std::to_string(Seed), "--window-size", std::to_string(WindowWidth),
             std::to_string(WindowHeight), "--software-renderer", "--server", NoServer,
             "--screenshot-dir", (OutputDir / "frames").string()},
            options);
        ASSERT_FALSE(failure) << *failure;
#endif
    }

    // The program's log without the line of every saved frame.
    [[nodiscard]] std::string ProgramLog() const {
        std::istringstream lines(ReadTextFile((OutputDir / "program.log").string()));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Saved a screenshot") == std::string::npos) kept += line + "\n";
        }
        return kept;
    }

    VirtualDisplay display;
    ChildProcess program;
    ScreenMap map = ScreenMap::Read();
};

TEST_F(OfflineGameE2eTest, PlaysAWholeGameAgainstTheComputerWithRealInput) {
    StartProgram();
    ProgramWindow window(display.Name(), OutputDir / "frames");
    ASSERT_TRUE(window.Tool({"version"})) << "xdotool is missing; scripts/install-deps installs it";
    ASSERT_TRUE(window.Find(program)) << "no window appeared\n" << ProgramLog();

    // The home page.
    auto home = window.WaitFor(program, PageTimeout, [&](const RgbaImage& image) {
        return Frame(map, image).IsHomePage();
    });
    ASSERT_TRUE(home) << "no screenshot\n" << ProgramLog();
    Keep(home, "home_page.png");
    ASSERT_EQ(home->width, WindowWidth);
    ASSERT_EQ(home->height, WindowHeight);
    ASSERT_TRUE(Frame(map, *home).IsHomePage()) << "the home page with its white buttons";
    map.pageBackground = PixelAt(*home, map.backgroundSpot);

    // "Play vs computer", then blue.
    ASSERT_TRUE(window.Click(map.playVsComputer));
    auto colors = window.WaitFor(program, PageTimeout, [&](const RgbaImage& image) {
        return Frame(map, image).IsColorPage();
    });
    Keep(colors, "color_page.png");
    ASSERT_TRUE(colors && Frame(map, *colors).IsColorPage()) << "the four colour buttons";
    ASSERT_TRUE(window.Click(map.colorButtons[HumanColor]));
    auto start = window.WaitFor(program, PageTimeout, [&](const RgbaImage& image) {
        return Frame(map, image).HumanWaitingColumns().size() ==
               static_cast<std::size_t>(BoardLayout::Width);
    });
    ASSERT_TRUE(start);
    Keep(start, "game_start.png");
    {
        const Frame frame(map, *start);
        ASSERT_EQ(frame.HumanWaitingColumns().size(), static_cast<std::size_t>(BoardLayout::Width))
            << "a blue ball waits over every column";
        EXPECT_FALSE(frame.ComputerWaiting());
        EXPECT_TRUE(frame.HasBall(SelectorRow, 0, Frame::Human()))
            << "the selector starts over the first column in the human's colour";
        // Most cells are plain; the rest are obstacles, rotate cells and portals.
        EXPECT_GE(frame.DefaultFieldCells(), 60) << "of 120 field cells";
        EXPECT_LT(frame.DefaultFieldCells(), 120);
        EXPECT_EQ(frame.HumanFieldBalls(), 0);
    }

    // Drop over the longest clear fall and catch the ball below the waiting row
    // while it is still the human's turn, i.e. before it has landed.
    auto drop = [&](int column) {
        std::vector<std::string> keys(BoardLayout::Width - 1, "Left");
        keys.insert(keys.end(), static_cast<std::size_t>(column), "Right");
        // Down, not Space: Space on the result popup would start the next game.
        keys.push_back("Down");
        return window.Keys(keys);
    };
    const int firstColumn = Frame(map, *start).LongestClearFall();
    ASSERT_TRUE(drop(firstColumn));
    auto falling = window.WaitFor(program, PageTimeout, [&](const RgbaImage& image) {
        const Frame frame(map, image);
        return frame.ComputerWaiting() ||
               (!frame.HasBall(WaitingRow, firstColumn, Frame::Human()) &&
                frame.HumanFieldBalls() == 1);
    });
    ASSERT_TRUE(falling);
    Keep(falling, "falling_ball.png");
    {
        const Frame frame(map, *falling);
        EXPECT_FALSE(frame.ComputerWaiting()) << "the ball landed before a frame caught it falling";
        EXPECT_EQ(frame.HumanFieldBalls(), 1) << "one blue ball below the waiting row";
        EXPECT_FALSE(frame.HasBall(WaitingRow, firstColumn, Frame::Human()));
        EXPECT_EQ(frame.HumanWaitingColumns().size(),
                  static_cast<std::size_t>(BoardLayout::Width - 1));
    }

    // The rest of the game: on each of the human's turns drop the next waiting
    // ball; a refused drop (a stuck ball, a ball still falling) is tried again later.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(GameTimeout);
    int lastColumn = firstColumn;
    std::optional<RgbaImage> result;
    while (!result) {
        ASSERT_LT(Clock::now(), deadline) << "the game did not end in time\n" << ProgramLog();
        auto image = window.Screenshot(program);
        ASSERT_TRUE(image) << "no screenshot\n" << ProgramLog();
        const Frame frame(map, *image);
        if (frame.IsResultPopup()) {
            result = std::move(image);
            break;
        }
        const std::vector<int> waiting = frame.HumanWaitingColumns();
        if (waiting.empty() || frame.ComputerWaiting()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            continue;
        }
        int column = waiting.front();
        for (int c : waiting) {
            if (c > lastColumn) {
                column = c;
                break;
            }
        }
        lastColumn = column;
        ASSERT_TRUE(drop(column));
        (void)window.WaitFor(program, DropTimeout, [&](const RgbaImage& next) {
            const Frame after(map, next);
            return after.IsResultPopup() || !after.HasBall(WaitingRow, column, Frame::Human());
        });
    }
    Keep(result, "result_popup.png");

    const Frame frame(map, *result);
    EXPECT_TRUE(Near(frame.At(map.backgroundSpot), frame.Dimmed(), 6))
        << "the page under the backdrop: " << Describe(frame.At(map.backgroundSpot))
        << ", expected " << Describe(frame.Dimmed());
    EXPECT_TRUE(Near(frame.At(map.finalBadges[0]), Frame::Human(), 4))
        << "the human's badge: " << Describe(frame.At(map.finalBadges[0]));
    bool computerBadge = false;
    for (int color = 0; color < art::PlayerColorCount; ++color) {
        if (color != HumanColor && Near(frame.At(map.finalBadges[1]), art::PlayerColor(color), 4))
            computerBadge = true;
    }
    EXPECT_TRUE(computerBadge) << "the computer's badge in another player colour: "
                               << Describe(frame.At(map.finalBadges[1]));
    EXPECT_TRUE(Near(frame.At(map.playAgain - engine::Vec2{120.0f, 0.0f}), art::PlayerColor(2), 4))
        << "the play-again button";
    EXPECT_GT(frame.NotPanelPixels(map.winner), 500) << "the result text on the panel";

    // The program is still running and well: it ends on SIGTERM without complaint.
    ASSERT_TRUE(program.Running()) << ProgramLog();
    program.Stop();
    EXPECT_EQ(ProgramLog().find("[error]"), std::string::npos) << ProgramLog();
}

}  // namespace
}  // namespace ballfall::e2e
