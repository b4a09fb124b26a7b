#include "app/net_program.h"

#include <csignal>
#include <cstdlib>

#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/net/server_loop.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "online/auto_connect.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/player_template.h"

namespace ballfall::app {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) { gStopRequested = 1; }

void InstallStopSignals() {
    gStopRequested = 0;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

}  // namespace

bool DisplayAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    // An explicitly chosen SDL video driver (e.g. offscreen) counts as a display.
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

void ConfigureNetworkScene(engine::NetworkManager& manager, const OnlineGameLook& look) {
    RegisterPlayerTemplate(manager);
    RegisterGameTemplates(manager, look);
    RegisterMatchMakerTemplate(manager);
}

// Under load the server handles what arrived in the last millisecond in one
// step (see RunServerLoop); a lone message is still handled at once.
constexpr engine::Micros ServerMinStepInterval = 1000;

int RunServer(std::uint16_t port, std::uint32_t seed, std::uint16_t webSocketPort) {
    engine::World world({.headless = true, .seed = seed});
    engine::World::Scope scope(world);
    auto& net = world.EmplaceService<engine::NetworkManager>(world);
    net.port = port;
    net.webSocketPort = webSocketPort;
    ConfigureNetworkScene(net);
    if (!net.StartServer()) return 1;
    SpawnMatchMaker(net);
    InstallStopSignals();
    engine::RunServerLoop(
        world, *net.Server(), [] { return gStopRequested != 0; }, ServerMinStepInterval);
    engine::Log::Info("Server stopped.");
    return 0;
}

void StartClientNetwork(engine::World& world, const engine::Endpoint& server,
                        const OnlineGameLook& look) {
    engine::World::Scope scope(world);
    auto& net = world.EmplaceService<engine::NetworkManager>(world);
    net.serverAddress = server.host;
    net.port = server.port;
    ConfigureNetworkScene(net, look);
    ConnectOnlineClient(world);
    AutoConnect autoConnect(&net);
    autoConnect.Start();
}

}  // namespace ballfall::app
