#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/player_color.h"
#include "matchmaking/room.h"

namespace engine {
class NetworkManager;
class NetworkObject;
}  // namespace engine

namespace ballfall {

class GamePlayer;
class PlayerBall;
class PlayerBallSelector;
class TurnManager;

// The object templates a room's game is made of; ball templates by colour value.
struct RoomGameTemplates {
    std::string turnManager;
    std::string ballSelector;
    std::array<std::string, 4> playerBalls;
};

// One member of the game about to begin.
struct RoomGameMember {
    GamePlayer* gamePlayer = nullptr;
    RoomPlayerColor color = RoomPlayerColor::None;
};

// What SpawnRoomGame made.
struct SpawnedRoomGame {
    TurnManager* turnManager = nullptr;  // null when it could not be spawned
    PlayerBallSelector* selector = nullptr;
    std::vector<std::vector<PlayerBall*>> balls;  // per member, in column order
    // The turn manager, the selector, then the balls.
    std::vector<std::weak_ptr<engine::NetworkObject>> objects;
};

// Spawns the game of `room` on the server: its turn manager (given the room,
// its board in array form and its size) and its selector, each with the
// room's match identifier; then, member by member, one ball per column of the
// member's colour, handed to the turn manager with AddPlayer and
// SetPlayerBalls, and the game player pointed at the turn manager, after
// which `memberSpawned(i)` runs for member i. The room records its turn
// manager and is Playing. A member without a playable colour gets no balls.
SpawnedRoomGame SpawnRoomGame(engine::NetworkManager& net, const RoomPtr& room,
                              const RoomGameTemplates& templates,
                              const std::vector<RoomGameMember>& members,
                              const std::function<void(std::size_t member)>& memberSpawned = {});

}  // namespace ballfall
