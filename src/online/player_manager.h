#pragma once

#include <string_view>

#include "engine/net/net_object.h"

namespace ballfall {

class RoomPlayer;
class GamePlayer;

// Ties together the parts of a connection's player object: its room player,
// game player and match component. On a client, the manager of the client's
// own player object is reachable through Singleton().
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

    void OnCreated() override;
    void OnStartLocalPlayer() override;
    void OnStopClient() override;
};

}  // namespace ballfall
