/*
 * Points connections beyond the server's limit at another address. The constructor's hook lets
 * them in only while a target exists; Tick then sends each one the address and closes it after a
 * grace period.
 */
#include "server/server_redirect.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/net/network_server.h"
#include "matchmaking/room_player.h"

namespace ballfall::server {

ServerRedirect::ServerRedirect(engine::NetworkServer& server, Target target)
    : _server(server), _target(std::move(target)) {
    // Captures this, so the object must live as long as the server may call the hook.
    _server.Admission().admitPastLimit = [this] { return !_target().empty(); };
}

void ServerRedirect::Tick(engine::Micros now) {
    for (engine::ConnectionId id : _server.TakeOverflow()) {
        engine::NetworkObject* player = _server.PlayerObject(id);
        RoomPlayer* roomPlayer = player ? player->GetComponent<RoomPlayer>() : nullptr;
        // Asked again because the target may have vanished since admission; the connection is then
        // closed as full.
        const std::string address = _target();
        if (roomPlayer == nullptr || address.empty()) {
            _server.Kick(id, "the server is full", "full", engine::CloseReason::ServerFull);
            continue;
        }
        engine::Log::Event("connection.redirected", {{"connection", id}, {"address", address}},
                           "Server full: pointing connection {} at {}.", id, address);
        roomPlayer->Send(&RoomPlayer::TargetMoveToServer, address);
        _told.push_back({id, now});
    }
    // The wait gives the address time to arrive before the kick, which happens inside the
    // predicate as the entry is removed.
    std::erase_if(_told, [&](const Told& told) {
        if (now - told.at < Grace) return false;
        _server.Kick(told.connection, "pointed at another server", "redirected",
                     engine::CloseReason::MovedOn);
        return true;
    });
}

}  // namespace ballfall::server
