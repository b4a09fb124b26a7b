#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/net/endpoint.h"
#include "online/game_templates.h"
#include "server/server_options.h"

namespace engine {
class NetworkManager;
class World;
}  // namespace engine

namespace ballfall::app {

// True when a display is there to open a window on: X11, Wayland, or an SDL
// video driver named in SDL_VIDEODRIVER.
[[nodiscard]] bool DisplayAvailable();

// Registers the networked object templates that both ends must share; a
// client gives the look of its ball and selector copies.
void ConfigureNetworkScene(engine::NetworkManager& manager, const OnlineGameLook& look = {});

// Serves on the UDP port (ENet) and, when the options name one, on a TCP port
// for browsers (WebSocket), until SIGINT, or drains on SIGTERM (a second
// SIGTERM stops at once); returns the exit code.
int RunServer(const server::ServerOptions& options);

// Gives a client world its networking layer, aimed at the server, and runs
// the start-up connect (AutoConnect). The world's frame loop then pumps it.
void StartClientNetwork(engine::World& world, const engine::Endpoint& server,
                        const OnlineGameLook& look = {});

}  // namespace ballfall::app
