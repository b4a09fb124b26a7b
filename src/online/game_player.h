#pragma once

#include <cstdint>
#include <string_view>

#include "engine/net/sync_field.h"
#include "matchmaking/room.h"

namespace ballfall {

class PlayerManager;
class TurnManager;

// The in-game half of a connection's player object: the player's colour and
// scores, replicated to every client that sees the object (no change hooks).
class GamePlayer : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "GamePlayer";

    // Server only: the turn manager of the player's current or last game.
    TurnManager* turnManager = nullptr;
    engine::SyncVar<RoomPlayerColor> color{this, RoomPlayerColor::Purple};
    engine::SyncVar<std::int32_t> score{this, 0};
    engine::SyncVar<std::int32_t> previousScore{this, 0};
    PlayerManager* playerManager = nullptr;

    void OnCreated() override;

    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
};

}  // namespace ballfall
