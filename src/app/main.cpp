// The ballfall program: opens the game's window and runs its frame loop, or,
// headless (asked for, or with no display to open a window on), serves.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "app/art.h"
#include "app/client_loop.h"
#include "app/client_scene.h"
#include "app/net_program.h"
#include "app/scene_layout.h"
#include "app/sounds.h"
#include "engine/net/endpoint.h"
#include "engine/random.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/ui/sdl/audio_output.h"
#include "engine/ui/sdl/sdl_backend.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "rules/simulated_drop.h"

// Options fill local variables, and then one of three paths runs: print a board, serve, or play.
// Printing returns 0, a malformed server address returns 2, a parsing stop returns CLI11's code,
// and otherwise the code comes from the server or the client loop.
int main(int argc, char** argv) {
    CLI::App app{
        "ballfall: drop balls, score points.\n"
        "  ballfall --headless [--port N] [--ws-port M]\n"
        "                                    serve online games on UDP port N (default 7777)\n"
        "                                    and to browsers on WebSocket (TCP) port M\n"
        "          [--admin-port N] [--directory redis://HOST:PORT]   see docs/OPERATIONS.md\n"
        "  ballfall [--server HOST:PORT]     play; online games connect to HOST:PORT\n"
        "                                    (default 127.0.0.1:7777)\n"
        "Without a display (no DISPLAY or WAYLAND_DISPLAY, or no SDL video) the program\n"
        "serves, as with --headless."};
    bool headless = false;
    std::uint16_t port = engine::Endpoint::DefaultPort;
    std::string server = "127.0.0.1:7777";
    // CLI11 keeps references to the bound variables and writes them while parsing, so each must
    // outlive the parse and holds its default until then.
    app.add_flag("--headless", headless, "run as the server, without a window");
    app.add_option("--port", port, "UDP port the server listens on")->check(CLI::Range(1, 65535));
    // 0 means the option was not given: the range check starts at 1, so 0 cannot be asked for on
    // the command line.
    std::uint16_t webSocketPort = 0;
    app.add_option("--ws-port", webSocketPort,
                   "TCP port the server also listens on for browsers (WebSocket)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--server", server, "HOST:PORT of the server a client connects to");
    ballfall::OnlineLimits limits;
    app.add_option("--grace-seconds", limits.graceSeconds,
                   "seconds a dropped player's seat is held for its return (0: none)")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--turn-seconds", limits.turnSeconds,
                   "seconds of a turn before the server plays for the player (0: no clock)")
        ->check(CLI::Range(0.0, 3600.0));
    // Random for each run unless given. The same number feeds the printed board, the server and
    // the client's world, so passing it makes a run's random numbers repeatable.
    std::uint32_t seed = std::random_device{}();
    app.add_option("--seed", seed, "seed of the program's random numbers");
    bool printBoard = false;
    app.add_flag("--print-board", printBoard, "print a freshly generated board and exit");
    ballfall::ClientLoopOptions loop;
    app.add_option("--frames", loop.maxFrames, "quit after this many frames (testing)");
    app.add_option("--screenshot", loop.screenshotPath,
                   "save the last frame to this .png or .bmp file");
    engine::ui::sdl::BackendOptions display;
    app.add_option("--screenshot-dir", display.screenshotDir, "folder where F12 saves screenshots");
    app.add_flag("--software-renderer", display.softwareRenderer,
                 "draw with SDL's software renderer");
    // Holds either no values or exactly two, since expected(2) refuses any other number; the size
    // test after parsing relies on this.
    std::vector<float> windowSize;
    app.add_option("--window-size", windowSize, "window width and height in pixels")->expected(2);
    ballfall::server::ServerOptions serving;
    app.add_option("--admin-port", serving.adminPort,
                   "serve /healthz, /readyz and /metrics over HTTP on this port (off by default)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--admin-bind", serving.adminBind,
                   "address the admin endpoints listen on (default 127.0.0.1)");
    std::string logFormat = "text";
    app.add_option("--log-format", logFormat, "text or json (one JSON object a line)")
        ->check(CLI::IsMember({"text", "json"}));
    app.add_option("--drain-seconds", serving.drainSeconds,
                   "after SIGTERM, how long running games may finish (default 30)")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_option("--max-connections", serving.connectionLimits.maxConnections,
                   "connections held at once, 0 for no bound (default 4000)");
    app.add_option("--max-connections-per-address",
                   serving.connectionLimits.maxConnectionsPerAddress,
                   "connections from one address, 0 for no bound (default 64)");
    app.add_option("--max-messages-per-second", serving.connectionLimits.maxMessagesPerSecond,
                   "messages one connection may send a second before it is dropped (default 200)");
    app.add_option("--rooms-per-minute", serving.lobbyLimits.roomsPerPlayerPerMinute,
                   "rooms one player may host in a minute, 0 for no bound (default 10)");
    // capture_default_str takes the default shown in the help from the field itself. Where a
    // description spells out its default by hand, the text has to be changed together with the
    // field.
    app.add_option("--idle-timeout", serving.idleTimeoutSeconds,
                   "seconds a connection may stay in the lobby without hosting, joining or "
                   "listing rooms (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--room-list-max", serving.lobbyLimits.roomListMax,
                   "rooms in one room list answer, newest kept (default 50)");
    app.add_option("--directory", serving.directory,
                   "redis://HOST:PORT: join the cluster whose directory that Redis keeps");
    app.add_option(
        "--advertise", serving.advertise,
        "HOST:PORT clients of the cluster reach this server at (default: hostname:port)");
    app.add_option("--directory-ttl", serving.directoryTtlSeconds,
                   "seconds a dead server's entries stay in the directory (default 10)")
        ->check(CLI::Range(1.0, 3600.0));
    app.add_flag("--agones", serving.agones,
                 "report Ready, health and Shutdown to the Agones SDK sidecar on localhost "
                 "(port from AGONES_SDK_HTTP_PORT, default 9358)");
    // The macro returns from main on a parsing error and also for `--help`, so neither opens a
    // window or a port.
    CLI11_PARSE(app, argc, argv);
    // These copies have to come after the parse; earlier they would pick up the defaults and
    // ignore the command line.
    serving.port = port;
    serving.webSocketPort = webSocketPort;
    serving.seed = seed;
    serving.onlineLimits = limits;
    // The membership check has already limited the text to two values, so whatever is not "json"
    // here is "text".
    serving.logFormat = logFormat == "json" ? engine::LogFormat::Json : engine::LogFormat::Text;
    if (windowSize.size() == 2) display.windowSize = engine::Vec2{windowSize[0], windowSize[1]};

    // Handled before the display test, so a board can be printed on a machine without a screen and
    // no server starts.
    if (printBoard) {
        engine::Random random(seed);
        const ballfall::PlainBoard board = ballfall::PlainBoard::Generate(random);
        for (const std::string& line : ballfall::BoardLines(board.gridInfos))
            std::cout << line << '\n';
        return 0;
    }

    // The server path comes before the address is parsed, so a malformed `--server` value stops
    // only a client.
    if (headless || !ballfall::app::DisplayAvailable()) return ballfall::app::RunServer(serving);
    const auto endpoint = engine::ParseEndpoint(server);
    if (!endpoint) {
        std::cerr << "--server takes HOST:PORT, for example 127.0.0.1:7777\n";
        return 2;
    }

    // Declared before the backend and the audio output, which are therefore destroyed first; the
    // backend was created with references to this world and its UI.
    engine::World world{engine::World::Settings{.seed = seed}};
    // The player's choices kept between runs (the computer's level).
    auto& settings = world.EmplaceService<engine::Settings>();
    // Settings are loaded before the scene is built, because building it reads the remembered
    // level straight away. An empty folder name means there is nowhere to load from, and the run
    // starts with the defaults.
    if (const std::string folder = engine::ui::sdl::PreferenceFolder("ballfall", "ballfall");
        !folder.empty()) {
        settings.Load(folder + "settings.txt");
    }
    auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    ballfall::art::RegisterArt(world.EmplaceService<engine::ui::SpriteAtlas>());
    ballfall::BuildClientScene(world, ui);
    // Has to be set before Create, which receives the options; it ties the UI's reference size to
    // the layouts that the scene arranges itself for.
    display.referenceSizeFor = ballfall::layout::ReferenceSizeFor;
    auto backend = engine::ui::sdl::Backend::Create(world, ui, display);
    if (!backend) {
        // A program that cannot show a window runs as the server.
        std::cerr << "ballfall: no window could be opened; serving as the headless server\n";
        return ballfall::app::RunServer(serving);
    }
    // Sound is optional: when no output opens, the callback is not connected and the game goes on
    // without it.
    auto audio = engine::ui::sdl::AudioOutput::Open();
    if (audio) ballfall::sounds::ConnectAudio(world, *audio);
    // The endpoint was checked above, so dereferencing it is valid. The scene already exists here,
    // and the templates from ClientGameLook give online balls the look of offline ones.
    ballfall::app::StartClientNetwork(world, *endpoint, ballfall::ClientGameLook());
    // The code is kept rather than returned at once, because the sound callback still refers to
    // the audio output and must be cleared while both exist.
    const int code = ballfall::RunClientLoop(world, *backend, loop);
    // The audio output goes before the world: nothing may play into it after.
    if (auto* sounds = world.FindService<engine::Sounds>()) sounds->output = nullptr;
    return code;
}
