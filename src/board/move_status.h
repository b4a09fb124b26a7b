#pragma once

#include <cstdint>

namespace ballfall {

// Whether a ball of a player is falling. The online turn manager and the
// offline match both keep one per player and name it as their own
// (`TurnManager::MoveStatus`, `OfflineGameManager::MoveStatus`).
enum class MoveStatus : std::int32_t { Waiting = 0, Moving = 1 };

}  // namespace ballfall
