/*
 * Takes a client from its server to the one that holds a room, with a way back. MoveToServer
 * writes the target into the world's ServerMove and leaves the reconnect to the end of the step;
 * afterwards TakePendingJoin hands out the room once, or ReturnAfterFailedMove turns a stopped
 * client round. A non-empty pendingMatchId is what marks a room move as under way.
 */
#include "matchmaking/server_move.h"

#include "engine/log.h"
#include "engine/net/endpoint.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"

namespace ballfall {

ServerMove& ServerMove::Of(engine::World& world) {
    if (ServerMove* move = world.FindService<ServerMove>()) return *move;
    return world.EmplaceService<ServerMove>();
}

const ServerMove* ServerMove::Pending() {
    engine::World* world = engine::World::TryCurrent();
    const ServerMove* move = world ? world->FindService<ServerMove>() : nullptr;
    if (move == nullptr || move->pendingMatchId.empty()) return nullptr;
    // A client that is no longer connecting failed to reach the room's
    // server: the move is over (a retry sets out on it again).
    const engine::NetworkManager* net = world->FindService<engine::NetworkManager>();
    return net != nullptr && net->IsClientActive() ? move : nullptr;
}

bool MoveToServer(engine::World& world, const std::string& address, const std::string& matchId) {
    const auto endpoint = engine::ParseEndpoint(address);
    if (!endpoint) {
        engine::Log::Warning("Cannot move to the room's server at \"{}\".", address);
        return false;
    }
    ServerMove& move = ServerMove::Of(world);
    move.pendingMatchId = matchId;
    move.address = address;
    move.origin.clear();
    // Only a move with a room records an origin. The trip back passes an empty matchId, so it has
    // none and a failed return cannot bounce between the two servers.
    if (const engine::NetworkManager* net = world.FindService<engine::NetworkManager>();
        net != nullptr && !matchId.empty()) {
        // An IPv6 host holds colons itself, so brackets keep it apart from the port: host a:b with
        // port 7000 becomes [a:b]:7000.
        const bool ipv6 = net->serverAddress.find(':') != std::string::npos;
        move.origin = (ipv6 ? "[" + net->serverAddress + "]" : net->serverAddress) + ":" +
                      std::to_string(net->port);
    }
    if (matchId.empty()) {
        engine::Log::Info("Moving to the server at {}.", address);
    } else {
        engine::Log::Info("Moving to the room's server at {} to join room {}.", address, matchId);
    }
    // Host and port are copied into the closure because endpoint is gone when it runs.
    world.DeferToEndOfStep([&world, host = endpoint->host, port = endpoint->port] {
        engine::World::Scope scope(world);
        engine::NetworkManager* net = world.FindService<engine::NetworkManager>();
        if (net == nullptr) return;
        net->StopClient();
        net->serverAddress = host;
        net->port = port;
        // A move that cannot set out is over; with a way back, the lobby
        // takes it (ReturnAfterFailedMove).
        ServerMove& under = ServerMove::Of(world);
        if (!net->StartClient() && under.origin.empty()) under.pendingMatchId.clear();
    });
    return true;
}

bool ReturnAfterFailedMove(engine::World& world) {
    ServerMove* move = world.FindService<ServerMove>();
    const engine::NetworkManager* net = world.FindService<engine::NetworkManager>();
    if (move == nullptr || net == nullptr || move->pendingMatchId.empty() || move->origin.empty() ||
        net->IsClientActive()) {
        return false;
    }
    // Origin and room are cleared before the new move starts, so a later frame does not turn back
    // again even if the origin cannot be parsed. The local copy is needed because MoveToServer
    // clears move.origin while still using its address argument.
    const std::string origin = std::exchange(move->origin, std::string());
    move->pendingMatchId.clear();
    engine::Log::Warning("The room's server at {} did not answer; back to {}.", move->address,
                         origin);
    return MoveToServer(world, origin, "");
}

std::string TakePendingJoin(engine::World& world) {
    ServerMove* move = world.FindService<ServerMove>();
    if (move == nullptr) return {};
    return std::exchange(move->pendingMatchId, std::string());
}

}  // namespace ballfall
