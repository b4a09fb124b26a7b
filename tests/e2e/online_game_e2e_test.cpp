// End to end: the real program serving headless and two real client windows,
// each on its own virtual X display, driven by pointer and key events as two
// players would: a game left mid-way, a second game played to the end on a
// clean board, then a third game whose server stops, and the way back. What
// the windows show is read from the frames they save, by their pixels.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/art.h"
#include "app/scene_parts.h"
#include "board/board_layout.h"
#include "e2e/desktop.h"
#include "e2e/online_screen.h"
#include "e2e/pixels.h"
#include "e2e/program_window.h"
#include "engine/ui/ui_root.h"
#include "online/turn_manager.h"
#include "screens/online_game_page.h"
#include "screens/online_lobby_page.h"
#include "screens/server_connection.h"
#include "support/free_port.h"

namespace ballfall::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int WindowWidth = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.x);
constexpr int WindowHeight = static_cast<int>(engine::ui::UiRoot::DefaultReferenceSize.y);
constexpr int ScreenMargin = 60;
constexpr int HostColor = 2;   // blue
constexpr int GuestColor = 3;  // red
constexpr const char* RivalLeftText = OnlineGamePage::RivalLeftText;

const Seconds DisplayStartTimeout{10.0};
const Seconds PageTimeout{10.0};
// The room list is asked for again every 5 s.
const Seconds ListTimeout{12.0};
const Seconds ConnectionTimeout{15.0};
const Seconds StepTimeout{1.5};
// The longest fall: down every row of the field, through the portals.
const Seconds FallTimeout{3.0};
const Seconds GameTimeout{90.0};
const Seconds ServerStopTimeout{10.0};
constexpr const char* DrainSeconds = "1";

#ifdef BALLFALL_E2E_DIR
const std::filesystem::path OutputDir = std::filesystem::path(BALLFALL_E2E_DIR) / "online";
#else
const std::filesystem::path OutputDir =
    std::filesystem::temp_directory_path() / "ballfall_e2e" / "online";
#endif

using Predicate = std::function<bool(const OnlineFrame&)>;
// What a frame shows instead of the state awaited.
using Explain = std::function<std::string(const OnlineFrame&)>;

// One player: a virtual display, the program's window on it, and the colour
// the player picks.
struct Client {
    std::string name;
    int color = 0;
    VirtualDisplay display;
    ChildProcess program;
    std::unique_ptr<ProgramWindow> window;
    // Columns whose drop the server refused during this turn.
    std::set<int> refused;

    [[nodiscard]] std::filesystem::path Frames() const { return OutputDir / ("frames_" + name); }
    [[nodiscard]] std::string Preferences() const {
        return (OutputDir / ("data_" + name)).string();
    }
    [[nodiscard]] std::string LogPath() const { return (OutputDir / (name + ".log")).string(); }
};

class OnlineGameE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef BALLFALL_PROGRAM
        GTEST_SKIP() << "the program is not built";
#else
        std::filesystem::remove_all(OutputDir);
        host.name = "host";
        host.color = HostColor;
        guest.name = "guest";
        guest.color = GuestColor;
        for (Client* client : {&host, &guest}) {
            std::filesystem::create_directories(client->Frames());
            if (auto failure = client->display.Start(
                    WindowWidth + ScreenMargin, WindowHeight + ScreenMargin, DisplayStartTimeout,
                    (OutputDir / ("xvfb_" + client->name + ".log")).string())) {
                GTEST_SKIP() << *failure;
            }
        }
        port = std::to_string(test::FreeUdpPort());
#endif
    }

    // The server on the test's port. SIGTERM lets running games go on for
    // DrainSeconds, then tells the players and stops.
    void StartServer() {
#ifdef BALLFALL_PROGRAM
        const auto failure = server.Start(
            BALLFALL_PROGRAM, {"--headless", "--port", port, "--drain-seconds", DrainSeconds},
            {.environment = EnvironmentWith({}), .logPath = (OutputDir / "server.log").string()});
        ASSERT_FALSE(failure) << *failure;
#endif
    }

    // Starts a client's program in a window of the layout's own size and waits for it.
    void StartClient(Client& client) {
#ifdef BALLFALL_PROGRAM
        ChildProcess::Options options;
        std::string sanitizer = "detect_leaks=0";
        if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given)
            sanitizer = std::string(given) + ":" + sanitizer;
        // The display libraries keep a few allocations to the end; not ours to report.
        options.environment = EnvironmentWith({{"DISPLAY", client.display.Name()},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               // Preferences of its own, not the machine's.
                                               {"XDG_DATA_HOME", client.Preferences()},
                                               { "ASAN_OPTIONS",
                                                 sanitizer }});
        options.logPath = client.LogPath();
        const auto failure = client.program.Start(
            BALLFALL_PROGRAM,
            {"--window-size", std::to_string(WindowWidth), std::to_string(WindowHeight),
             "--software-renderer", "--server", "127.0.0.1:" + port, "--screenshot-dir",
             client.Frames().string()},
            options);
        ASSERT_FALSE(failure) << *failure;
        client.window = std::make_unique<ProgramWindow>(client.display.Name(), client.Frames());
        ASSERT_TRUE(client.window->Tool({"version"}))
            << "xdotool is missing; scripts/install-deps installs it";
        ASSERT_TRUE(client.window->Find(client.program)) << client.name << ": no window appeared\n"
                                                         << ProgramLog(client);
#endif
    }

    // The client's log without the line of every saved frame.
    [[nodiscard]] static std::string ProgramLog(const Client& client) {
        std::istringstream lines(ReadTextFile(client.LogPath()));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Saved a screenshot") == std::string::npos) kept += line + "\n";
        }
        return kept;
    }

    // Frames of `client` until one shows `state`; that frame, kept as
    // `<client>_<what>.png`, or nothing (the last frame kept) after `timeout`.
    std::optional<RgbaImage> Await(Client& client, Seconds timeout, const std::string& what,
                                   const Predicate& state, const Explain& explain = nullptr) {
        bool seen = false;
        auto frame = client.window->WaitFor(client.program, timeout, [&](const RgbaImage& image) {
            seen = state(OnlineFrame(map, image));
            return seen;
        });
        if (frame)
            engine::ui::WritePng(*frame,
                                 (OutputDir / (client.name + "_" + what + ".png")).string());
        if (!seen) {
            ADD_FAILURE() << client.name << " never showed " << what << " (last frame in "
                          << (OutputDir / (client.name + "_" + what + ".png")).string() << ")"
                          << (frame && explain ? ": " + explain(OnlineFrame(map, *frame)) : "")
                          << "\n"
                          << ProgramLog(client);
            return std::nullopt;
        }
        return frame;
    }

    // One step of the turn player's play, seen in its own frame: the
    // selector one column towards a ball that can fall, or the drop once it
    // is there. Waits for the step to show; false when the frame shows no
    // turn of `client`.
    bool PlayStep(Client& client, const OnlineFrame& frame) {
        const std::optional<int> selector = frame.SelectorColumn(client.color);
        const std::vector<int> waiting = frame.WaitingColumns(client.color);
        if (!selector || waiting.empty()) return false;
        std::vector<int> open;
        for (int c : waiting) {
            if (frame.CanFallFrom(c) && client.refused.count(c) == 0) open.push_back(c);
        }
        if (open.empty()) {
            for (int c : waiting) {
                if (client.refused.count(c) == 0) open.push_back(c);
            }
        }
        if (open.empty()) {
            // Every ball refused: the server passes the turn on its own.
            client.refused.clear();
            return false;
        }
        const int from = *selector;
        const int target = *std::min_element(open.begin(), open.end(), [from](int a, int b) {
            return std::abs(a - from) < std::abs(b - from);
        });
        if (target != from) {
            EXPECT_TRUE(client.window->Keys({target < from ? "Left" : "Right"}));
            (void)client.window->WaitFor(client.program, StepTimeout, [&](const RgbaImage& next) {
                const OnlineFrame after(map, next);
                return after.IsResultPopup() || after.SelectorColumn(client.color) != from;
            });
            return true;
        }
        // A drop shows as one more ball of the player's below the waiting
        // row; the server refuses one while the last ball still falls.
        const int before = frame.FieldBalls(client.color);
        EXPECT_TRUE(client.window->Keys({"Down"}));
        bool accepted = false;
        (void)client.window->WaitFor(client.program, StepTimeout, [&](const RgbaImage& next) {
            const OnlineFrame after(map, next);
            accepted = after.IsResultPopup() || after.FieldBalls(client.color) > before;
            return accepted;
        });
        if (!accepted) {
            client.refused.insert(from);
            return true;
        }
        client.refused.clear();
        // The turn passes once the ball rests (it stays when the rival has
        // no ball left, so this wait is bounded and nothing is expected of it).
        (void)client.window->WaitFor(client.program, FallTimeout, [&](const RgbaImage& next) {
            const OnlineFrame after(map, next);
            return after.IsResultPopup() || !after.SelectorColumn(client.color);
        });
        return true;
    }

    // Plays both sides, each in its own window, until the host's window
    // shows `done` or the game's result.
    void Play(const Predicate& done) {
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(GameTimeout);
        for (;;) {
            ASSERT_LT(Clock::now(), deadline) << "the game did not end in time\n"
                                              << ProgramLog(host) << ProgramLog(guest);
            auto image = host.window->Screenshot(host.program);
            ASSERT_TRUE(image) << "no frame from the host\n" << ProgramLog(host);
            const OnlineFrame frame(map, *image);
            if (frame.IsResultPopup() || done(frame)) return;
            if (PlayStep(host, frame)) continue;
            if (!frame.SelectorColumn(guest.color)) continue;
            auto seen = guest.window->Screenshot(guest.program);
            ASSERT_TRUE(seen) << "no frame from the guest\n" << ProgramLog(guest);
            (void)PlayStep(guest, OnlineFrame(map, *seen));
        }
    }

    // Host and guest in one room with their colours, the host starts: both
    // windows on the game page with the host's balls waiting and the score
    // line filled in. The guest opens the lobby once the room is hosted
    // (`guestOpensLobby` is where it clicks for that; none: it is in the
    // lobby already and waits for the list's next refresh).
    // The result popup ignores input for a moment after it opens (so a quick
    // second press of a play key cannot skip it): a click on it comes after.
    static bool ClickOnResult(Client& client, engine::Vec2 at) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(scene::ResultInputDelaySeconds + 0.2));
        return client.window->Click(at);
    }

    void MeetAndStart(const std::string& round, std::optional<engine::Vec2> guestOpensLobby) {
        ASSERT_TRUE(host.window->Click(map.host));
        ASSERT_TRUE(Await(host, PageTimeout, round + "_room", [](const OnlineFrame& f) {
            return f.IsRoomPopup() && f.RoomStatus(JoinedRoomPopup::WaitingForSecondText);
        }));
        if (guestOpensLobby) {
            ASSERT_TRUE(ClickOnResult(guest, *guestOpensLobby));
        }
        ASSERT_TRUE(Await(guest, guestOpensLobby ? ConnectionTimeout : ListTimeout, round + "_list",
                          [](const OnlineFrame& f) { return f.ListsARoom(); }));
        ASSERT_TRUE(guest.window->Click(map.firstRoomJoin));
        ASSERT_TRUE(Await(guest, PageTimeout, round + "_joined",
                          [](const OnlineFrame& f) { return f.IsRoomPopup(); }));
        ASSERT_TRUE(host.window->Click(map.roomColors[HostColor]));
        ASSERT_TRUE(guest.window->Click(map.roomColors[GuestColor]));
        ASSERT_TRUE(Await(host, PageTimeout, round + "_ready", [](const OnlineFrame& f) {
            return f.StartEnabled() && f.RoomStatus(JoinedRoomPopup::ReadyToStartText);
        }));
        ASSERT_TRUE(Await(guest, PageTimeout, round + "_waits", [](const OnlineFrame& f) {
            return f.IsRoomPopup() && !f.StartEnabled() &&
                   f.RoomStatus(JoinedRoomPopup::WaitingForHostText);
        }));
        ASSERT_TRUE(host.window->Click(LeftOf(map.start)));
        for (Client* client : {&host, &guest}) {
            ASSERT_TRUE(Await(
                *client, PageTimeout, round + "_start",
                [](const OnlineFrame& f) {
                    // A ball over a column closed from the start shows faded.
                    return f.IsGamePage() &&
                           f.WaitingColumns(HostColor).size() +
                                   f.ClosedWaitingColumns(HostColor).size() ==
                               static_cast<std::size_t>(BoardLayout::Width) &&
                           f.SelectorColumn(HostColor) == 0 && f.ShowsBadge(0, HostColor) &&
                           f.ShowsBadge(1, GuestColor);
                },
                [](const OnlineFrame& f) {
                    const auto selector = f.SelectorColumn(HostColor);
                    return std::to_string(f.WaitingColumns(HostColor).size()) + " (and " +
                           std::to_string(f.ClosedWaitingColumns(HostColor).size()) +
                           " faded) of the host's balls waiting, its selector " +
                           (selector ? "over column " + std::to_string(*selector) : "not shown") +
                           ", " + std::to_string(f.CellPixelsOutsideBoard()) +
                           " pixels of cells off the board";
                }));
        }
    }

    static engine::Vec2 LeftOf(const Rect& rect) {
        return {rect.x + rect.width / 4.0f, rect.y + rect.height / 2.0f};
    }

    std::optional<RgbaImage> Frame(Client& client) {
        return client.window->Screenshot(client.program);
    }

    [[nodiscard]] std::string Connected() const { return LobbyLine(ConnectionStatus::Connected); }
    [[nodiscard]] std::string LobbyLine(ConnectionStatus status) const {
        return OnlineLobbyPage::StatusText(status, "127.0.0.1:" + port);
    }

    OnlineScreenMap map = OnlineScreenMap::Read();
    Client host;
    Client guest;
    ChildProcess server;
    std::string port;
};

TEST_F(OnlineGameE2eTest, TwoWindowsPlayLeaveReplayOnACleanBoardAndSeeTheServerGo) {
    StartServer();
    for (Client* client : {&host, &guest}) {
        StartClient(*client);
        if (HasFatalFailure()) return;
    }
    // A click before the first frame is drawn can find no page laid out to take it.
    for (Client* client : {&host, &guest}) {
        ASSERT_TRUE(Await(*client, PageTimeout, "home",
                          [](const OnlineFrame& f) { return f.IsHomePage(); }));
    }

    // The host goes online first; the guest's lobby lists the room at once.
    ASSERT_TRUE(host.window->Click(map.playOnline));
    ASSERT_TRUE(Await(host, ConnectionTimeout, "lobby", [&](const OnlineFrame& f) {
        return f.IsLobby() && f.ConnectionLine(Connected());
    }));

    // The first game: a drop each, then the guest leaves, asked first.
    MeetAndStart("game1", map.playOnline);
    if (HasFatalFailure()) return;
    for (Client* client : {&host, &guest}) {
        auto start = Frame(*client);
        ASSERT_TRUE(start);
        std::string why;
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_TRUE(OnlineFrame(map, *start).Score(k, "0", &why))
                << client->name << ": " << why;
    }
    // Until a ball of the guest's has fallen (its score is above 0) and the
    // host is to move again.
    Play([](const OnlineFrame& f) {
        return f.FieldBalls(GuestColor) > 0 && f.SelectorColumn(HostColor).has_value();
    });
    if (HasFatalFailure()) return;
    {
        auto before = Frame(guest);
        ASSERT_TRUE(before);
        ASSERT_FALSE(OnlineFrame(map, *before).IsResultPopup()) << "the first game ended early";
    }
    ASSERT_TRUE(guest.window->Keys({"Escape"}));
    ASSERT_TRUE(Await(guest, PageTimeout, "leave_confirmation",
                      [](const OnlineFrame& f) { return f.IsLeaveConfirmation(); }));
    ASSERT_TRUE(guest.window->Click(map.confirmLeave));
    ASSERT_TRUE(
        Await(guest, PageTimeout, "left", [](const OnlineFrame& f) { return f.IsLobby(); }));
    auto won = Await(host, PageTimeout, "rival_left",
                     [](const OnlineFrame& f) { return f.IsResultPopup(); });
    ASSERT_TRUE(won);
    {
        const OnlineFrame frame(map, *won);
        std::string why;
        EXPECT_TRUE(frame.Reason(RivalLeftText, &why)) << why;
        EXPECT_TRUE(frame.FinalScore(0, std::to_string(TurnManager::LeftGameScore), &why)) << why;
    }
    ASSERT_TRUE(ClickOnResult(host, map.toLobby));
    ASSERT_TRUE(Await(host, PageTimeout, "back", [](const OnlineFrame& f) { return f.IsLobby(); }));

    // The second game starts clean in both windows: one board, the same
    // cells in both, every score 0 (the leaver's too). The leaver waits in
    // the lobby for the room to be listed.
    MeetAndStart("game2", std::nullopt);
    if (HasFatalFailure()) return;
    std::array<std::vector<CellKind>, 2> boards;
    for (std::size_t side = 0; side < 2; ++side) {
        Client& client = side == 0 ? host : guest;
        auto start = Frame(client);
        ASSERT_TRUE(start);
        const OnlineFrame frame(map, *start);
        std::string why;
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_TRUE(frame.Score(k, "0", &why)) << client.name << " score " << k << ": " << why;
        // A stray pixel of anti-aliased text is not a cell; a second board would be thousands.
        EXPECT_LT(frame.CellPixelsOutsideBoard(), 50) << client.name << ": cells off the board";
        boards[side] = frame.FieldKinds();
        EXPECT_EQ(std::count(boards[side].begin(), boards[side].end(), CellKind::Unknown), 0)
            << client.name << ": field cells of no known look";
    }
    EXPECT_EQ(boards[0], boards[1]) << "the two windows show different boards";

    Play([](const OnlineFrame&) { return false; });
    if (HasFatalFailure()) return;
    std::array<std::optional<RgbaImage>, 2> results;
    for (std::size_t side = 0; side < 2; ++side) {
        Client& client = side == 0 ? host : guest;
        results[side] = Await(client, PageTimeout, "game2_result",
                              [](const OnlineFrame& f) { return f.IsResultPopup(); });
        ASSERT_TRUE(results[side]);
        const OnlineFrame frame(map, *results[side]);
        EXPECT_FALSE(frame.WinnerInk().Empty()) << client.name << ": no result line";
        EXPECT_EQ(frame.CurrentPlayerPixelsUnderPopup(), 0)
            << client.name << ": a player still to move behind the result";
        EXPECT_TRUE(frame.ReasonInk().Empty()) << client.name << ": the game was played out";
    }
    for (std::size_t k = 0; k < 2; ++k) {
        const Ink hostSees = OnlineFrame(map, *results[0]).FinalScoreInk(k);
        const Ink guestSees = OnlineFrame(map, *results[1]).FinalScoreInk(k);
        EXPECT_FALSE(hostSees.Empty()) << "final score " << k;
        EXPECT_LE(InkDifference(hostSees, guestSees), 0.05)
            << "both windows show the same final score " << k;
    }

    // A third game, and the server is stopped in the middle of it (it lets
    // the game run on for a second, then closes): both windows say so over
    // the dead board. Once the server is back, each goes back to the lobby,
    // which connects again.
    ASSERT_TRUE(ClickOnResult(host, map.toLobby));
    ASSERT_TRUE(Await(host, PageTimeout, "lobby_again", [&](const OnlineFrame& f) {
        return f.IsLobby() && f.ConnectionLine(Connected());
    }));
    MeetAndStart("game3", map.toLobby);
    if (HasFatalFailure()) return;
    Play([](const OnlineFrame& f) { return f.FieldBalls(HostColor) > 0; });
    if (HasFatalFailure()) return;
    ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
    const std::optional<int> stopped = server.Wait(ServerStopTimeout);
    ASSERT_TRUE(stopped && WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0)
        << "the server did not stop cleanly on SIGTERM";
    // The server said why it closed: both windows say it stopped, not that
    // the link broke.
    for (Client* client : {&host, &guest}) {
        ASSERT_TRUE(Await(*client, ConnectionTimeout, "connection_lost", [](const OnlineFrame& f) {
            return f.IsConnectionLost(ClosedByServerText(engine::CloseReason::ServerClosing));
        }));
    }
    StartServer();
    ASSERT_TRUE(host.window->Keys({"Return"}));
    ASSERT_TRUE(guest.window->Click(map.lostToLobby));
    for (Client* client : {&host, &guest}) {
        ASSERT_TRUE(Await(*client, ConnectionTimeout, "reconnected", [&](const OnlineFrame& f) {
            // A lobby that tried before the server was back offers to try again.
            if (f.IsLobby() && f.ConnectionLine(LobbyLine(ConnectionStatus::Lost))) {
                EXPECT_TRUE(client->window->Click(map.retry));
            }
            return f.IsLobby() && f.ConnectionLine(Connected());
        }));
    }

    for (Client* client : {&host, &guest}) {
        ASSERT_TRUE(client->program.Running()) << ProgramLog(*client);
        client->program.Stop();
        EXPECT_EQ(ProgramLog(*client).find("[error]"), std::string::npos) << ProgramLog(*client);
    }
    server.Stop();
}

}  // namespace
}  // namespace ballfall::e2e
