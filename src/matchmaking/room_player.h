#pragma once

#include <string>
#include <string_view>

#include "engine/net/sync_field.h"

namespace ballfall {

class PlayerManager;

// The lobby half of a connection's player object. Carries the identifier of
// the room the player is in or has asked for (empty when in none) as its one
// replicated field.
class RoomPlayer : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "RoomPlayer";

    engine::SyncVar<std::string> matchId{this, std::string()};
    PlayerManager* playerManager = nullptr;

    void OnCreated() override;
};

}  // namespace ballfall
