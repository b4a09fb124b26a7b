/*
 * Runs the dedicated server from start to exit, and sets up the networking of a client world. The
 * server path checks its options, opens its ports, spawns the match maker, adds the optional
 * directory, admin and Agones helpers, and then stays in one loop whose callback drives them.
 * Signal handlers touch two global flags and nothing else; the loop's callbacks read them, so the
 * stopping work runs in normal code. The client path sets the address, registers the same
 * templates as the server and returns after starting the connect, leaving the stepping to its
 * caller.
 */
#include "app/net_program.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/net/server_loop.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "online/auto_connect.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/online_limits.h"
#include "online/player_template.h"
#include "online/seat_keeper.h"
#include "online/seat_resumer.h"
#include "server/admin_server.h"
#include "server/agones_link.h"
#include "server/cluster_directory.h"
#include "server/metrics_snapshot.h"
#include "server/server_drain.h"
#include "server/server_redirect.h"
#include "server/step_profile.h"

namespace ballfall::app {

namespace {

// SIGINT stops at once; the first SIGTERM drains, a second stops at once.
volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gTerminations = 0;

void RequestStop(int) { gStopRequested = 1; }

void RequestDrain(int) {
    // The test comes before the assignment, so one signal cannot count twice: the first SIGTERM
    // finds 0 and stores 1, the second finds 1 and raises the stop flag. The value then stays 1;
    // it is a mark, not a count.
    if (gTerminations > 0) gStopRequested = 1;
    gTerminations = 1;
}

// The flags are cleared before the handlers go in; the other way round, a signal landing in
// between would be wiped out.
void InstallStopSignals() {
    gStopRequested = 0;
    gTerminations = 0;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestDrain);
}

}  // namespace

bool DisplayAvailable() {
    // A variable set to the empty string counts as unset.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    // An explicitly chosen SDL video driver (e.g. offscreen) counts as a display.
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

// Both callers run this before they start the server or the connect, so the templates are known
// before a peer can send anything.
void ConfigureNetworkScene(engine::NetworkManager& manager, const OnlineGameLook& look) {
    RegisterPlayerTemplate(manager);
    RegisterGameTemplates(manager, look);
    RegisterMatchMakerTemplate(manager);
}

// The address the directory lists when none is given: this host's name.
std::string DefaultAdvertise(std::uint16_t port) {
    // The buffer is zeroed and its last byte withheld from gethostname, which need not terminate a
    // name it cuts short; the string built below therefore ends inside the array.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "127.0.0.1:" + std::to_string(port);
    return std::string(name) + ":" + std::to_string(port);
}

// Under load the server handles what arrived in the last millisecond in one
// step (see RunServerLoop); a lone message is still handled at once.
constexpr engine::Micros ServerMinStepInterval = 1000;

// Returns 0 after an orderly stop, 1 when the server or the admin port cannot start, and 2 when
// the Agones port or the directory address cannot be parsed.
int RunServer(const server::ServerOptions& options) {
    engine::SetLogFormat(options.logFormat);
    // Hundreds of lines a second under load: written in batches, not one
    // system call each. A terminal keeps its coloured line-by-line output.
    if (::isatty(STDOUT_FILENO) == 0) engine::BufferLogOutput(STDOUT_FILENO);
    std::optional<std::uint16_t> agonesPort;
    if (options.agones) {
        const char* value = std::getenv("AGONES_SDK_HTTP_PORT");
        agonesPort = server::AgonesSdkPort(value);
        if (!agonesPort) {
            engine::Log::Error("AGONES_SDK_HTTP_PORT is not a port number: \"{}\".", value);
            return 2;
        }
    }
    engine::World world({.headless = true, .seed = options.seed});
    engine::World::Scope scope(world);
    auto& net = world.EmplaceService<engine::NetworkManager>(world);
    // Ports and templates go in before StartServer, and Server() is dereferenced once that has
    // succeeded.
    net.port = options.port;
    net.webSocketPort = options.webSocketPort;
    ConfigureNetworkScene(net);
    net.limits.idleMicros = engine::SecondsToMicros(options.idleTimeoutSeconds);
    if (!net.StartServer()) return 1;
    EnableOnlineLimits(world, options.onlineLimits);
    engine::NetworkServer& serverSide = *net.Server();
    serverSide.limits = options.connectionLimits;
    MatchMaker* matchMaker = SpawnMatchMaker(net);
    if (matchMaker != nullptr) matchMaker->limits = options.lobbyLimits;

    // The directory is built on *redis, so the link is declared first and destroyed last.
    std::unique_ptr<server::RedisLink> redis;
    std::unique_ptr<server::ClusterDirectory> directory;
    if (!options.directory.empty()) {
        const auto target = server::ParseRedisUrl(options.directory);
        if (!target) {
            engine::Log::Error("--directory takes redis://HOST:PORT, not \"{}\".",
                               options.directory);
            return 2;
        }
        redis = std::make_unique<server::RedisLink>(target->first, target->second);
        server::ClusterDirectory::Settings settings;
        settings.serverId = server::NewServerId();
        settings.address =
            options.advertise.empty() ? DefaultAdvertise(options.port) : options.advertise;
        settings.capacity = options.connectionLimits.maxConnections;
        settings.ttlSeconds = options.directoryTtlSeconds;
        // A roomListMax that is not above 0 becomes 50 for the directory; 20 stays 20. The lobby's
        // own limit is left as it was.
        settings.listMax =
            options.lobbyLimits.roomListMax > 0 ? options.lobbyLimits.roomListMax : 50;
        directory = std::make_unique<server::ClusterDirectory>(*redis, settings);
        if (matchMaker != nullptr) directory->Attach(*matchMaker);
        engine::Log::Event("directory.joining",
                           {{"server", settings.serverId}, {"address", settings.address}},
                           "Joining the cluster directory at {} as server {} ({}).",
                           options.directory, settings.serverId, settings.address);
    }

    // A full server of a cluster points newcomers at the least-loaded one.
    std::unique_ptr<server::ServerRedirect> redirect;
    // The lambda refers to the directory variable itself, so directory must outlive redirect;
    // being declared earlier, it is destroyed later.
    if (directory) {
        redirect = std::make_unique<server::ServerRedirect>(
            serverSide, [&directory] { return directory->LeastLoaded(); });
    }

    server::AdminServer admin;
    // Port 0 turns the admin server off, and the loop then skips building snapshots too.
    if (options.adminPort != 0 && !admin.Start(options.adminBind, options.adminPort)) return 1;
    // Under Agones: Ready now that the server listens, pings while the loop
    // runs, Shutdown once it has stopped.
    std::unique_ptr<server::AgonesLink> agones;
    if (agonesPort) {
        agones = std::make_unique<server::AgonesLink>("127.0.0.1", *agonesPort);
        agones->Ready();
        engine::Log::Info("Agones: reporting to the SDK sidecar on 127.0.0.1:{}.", *agonesPort);
    }
    server::MetricsPublisher publisher;
    server::ServerDrain drain(serverSide, matchMaker, options.drainSeconds);
    bool drained = false;
    // How long steps take and what the longest did, logged at the end.
    server::StepRecorder steps(serverSide);

    InstallStopSignals();
    // There are two ways out: the stop flag, or drained, which the second callback sets from the
    // drain's tick.
    engine::RunServerLoop(
        world, serverSide, [&] { return gStopRequested != 0 || drained; }, ServerMinStepInterval,
        [&](engine::Micros stepMicros) {
            publisher.AddStep(stepMicros);
            const engine::Micros steadyNow = server::SteadyNow();
            // The recorder takes the step's start, derived as end minus length: a step of 1200
            // microseconds that ends at 5000000 began at 4998800.
            steps.Add(steadyNow - stepMicros, stepMicros);
            // Two clocks are in use: the publisher and the recorder take steadyNow, while
            // directory, redirect, Agones and drain take the world's real time. Their values must
            // not be mixed.
            const engine::Micros now = engine::SecondsToMicros(world.RealTimeSinceStartup());
            // redirect needs no check of its own, because it is created whenever the directory is.
            if (directory) {
                redis->Poll();
                directory->Tick(now, serverSide.ConnectionCount());
                redirect->Tick(now);
            }
            // Allocated while a game runs here, so that Agones' scale-down
            // and rolling updates take servers whose games have ended.
            if (agones)
                agones->Tick(now, [matchMaker] { return server::AnyGameRunning(matchMaker); });
            // gTerminations is not cleared after use, so Begin is called again on later steps and
            // has to tolerate that.
            if (gTerminations != 0) drain.Begin(now);
            drained = drain.Tick(now);
            if (options.adminPort != 0 && publisher.Due(steadyNow)) {
                // The snapshot is filled completely before Publish takes it over; the moved-from
                // pointer must not be used after that.
                auto snapshot =
                    std::make_shared<server::MetricsSnapshot>(publisher.Take(steadyNow));
                server::CollectServerState(*snapshot, serverSide, MatchMaker::Singleton(),
                                           world.FindService<OnlineLimits>(),
                                           world.FindService<SeatKeeper>());
                snapshot->draining = drain.Draining();
                if (directory) {
                    snapshot->directoryConfigured = true;
                    snapshot->directoryConnected = directory->Connected();
                    snapshot->directoryErrors = directory->Errors();
                    snapshot->clusterServers = directory->Servers();
                    snapshot->clusterRooms = directory->OtherRooms().size();
                }
                if (agones) {
                    snapshot->agonesConfigured = true;
                    snapshot->agonesErrors = agones->Errors();
                    snapshot->agonesAllocated = agones->InUse();
                }
                admin.Publish(std::move(snapshot));
            }
        });
    for (const std::string& line : steps.Profile().Report()) engine::Log::Info("{}", line);
    for (const std::string& line : serverSide.Tally().Report()) engine::Log::Info("{}", line);
    admin.Stop();
    if (directory) directory->Leave();
    if (agones) agones->Shutdown();
    engine::Log::Info("Server stopped.");
    // This comes last because lines are batched when stdout is not a terminal, and the closing
    // ones could otherwise stay in the buffer.
    engine::FlushLog();
    return 0;
}

// Address, port and templates are in place before Start. autoConnect is a local that ends with
// this function, so nothing may keep a pointer to it.
void StartClientNetwork(engine::World& world, const engine::Endpoint& server,
                        const OnlineGameLook& look) {
    engine::World::Scope scope(world);
    auto& net = world.EmplaceService<engine::NetworkManager>(world);
    net.serverAddress = server.host;
    net.port = server.port;
    ConfigureNetworkScene(net, look);
    ConnectOnlineClient(world);
    ConnectSeatResumer(world);
    AutoConnect autoConnect(&net);
    autoConnect.Start();
}

}  // namespace ballfall::app
