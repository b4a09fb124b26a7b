#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/net/net_object.h"
#include "matchmaking/room.h"
#include "matchmaking/room_bytes.h"

namespace ballfall {

class RoomPlayer;
class GamePlayer;

// Ties together the parts of a connection's player object: its room player,
// game player and match component. On a client, the manager of the client's
// own player object is reachable through Singleton().
//
// It also carries the calls of a seat's return after a dropped connection
// (see SeatKeeper on the server and SeatResumer on the client):
// TargetResumeToken hands the client the token for its next return (and
// the grace period, which bounds its tries);
// CmdResumeSeat, sent on a returning client's new player object, presents
// it; TargetSeatResumed (on that new object, before the old one comes back)
// or TargetResumeRefused answers; CmdResync, sent on the old object once
// the client has it again, asks for the turn, the clock and the room anew.
class PlayerManager : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "PlayerManager";

    ~PlayerManager() override;

    // On a client: the manager of the client's own player object, null until
    // that object has started there (and again once it is gone).
    [[nodiscard]] static PlayerManager* Singleton();

    RoomPlayer* roomPlayer = nullptr;
    GamePlayer* gamePlayer = nullptr;
    engine::MatchComponent* matchComponent = nullptr;
    // Server: resume requests refused on this player object's connection
    // (SeatKeeper's budget).
    int failedResumes = 0;

    void OnCreated() override;
    // Server: the first token of the player object.
    void OnStartServer() override;
    void OnStopServer() override;
    void OnStartLocalPlayer() override;
    void OnStopClient() override;
    [[nodiscard]] const engine::CallTable* RemoteCalls() const override;

    // Commands (run on the server).
    void CmdResumeSeat(const std::string& token);
    void CmdResync();

    // Server: gives the owning client a new resume token (with a seat keeper).
    void SendToken();

    // Target calls (run on the owning client).
    // The token, and how long the server holds a dropped seat.
    void TargetResumeToken(const std::string& token, std::int32_t graceSeconds);
    void TargetSeatResumed(const RoomPtr& room, bool inGame);
    void TargetResumeRefused();
};

}  // namespace ballfall
