#pragma once

#include <cstdint>
#include <string>

#include "engine/log.h"
#include "engine/net/endpoint.h"
#include "engine/net/server_limits.h"
#include "matchmaking/match_maker.h"
#include "online/online_limits.h"

namespace ballfall::server {

// Everything the operator can set on a server process (the headless
// program's options; docs/SERVER.md lists them with their defaults).
struct ServerOptions {
    std::uint16_t port = engine::Endpoint::DefaultPort;
    // The WebSocket (TCP) port for browsers; 0 serves ENet only.
    std::uint16_t webSocketPort = 0;
    std::uint32_t seed = 0;
    // The admin endpoints; port 0 leaves them off.
    std::uint16_t adminPort = 0;
    std::string adminBind = "127.0.0.1";
    engine::LogFormat logFormat = engine::LogFormat::Text;
    // How long running games may play on after the first SIGTERM.
    double drainSeconds = 30;
    // Players behind one NAT share an address, hence the generous bound per
    // address; an honest client sends a few messages a second.
    engine::ConnectionLimits connectionLimits{
        .maxConnections = 4000, .maxConnectionsPerAddress = 64, .maxMessagesPerSecond = 200};
    MatchMaker::Limits lobbyLimits{.roomsPerPlayerPerMinute = 10, .roomListMax = 50};
    // Seconds a connection may stay in the lobby without hosting, joining or
    // listing rooms before it is closed; 0 keeps it forever.
    double idleTimeoutSeconds = 300;
    // redis://HOST:PORT of the cluster directory; empty: serve alone.
    std::string directory;
    // The address clients reach this server at, as the directory lists it
    // (default: the host's name and the serving port).
    std::string advertise;
    // Directory entries expire this long after this server's last heartbeat.
    double directoryTtlSeconds = 10;
    // Report to the Agones SDK sidecar (Ready, health pings, Shutdown); its
    // port comes from AGONES_SDK_HTTP_PORT.
    bool agones = false;
    // Held seats, the turn clock and the other time limits of online play.
    OnlineLimits onlineLimits;
};

}  // namespace ballfall::server
