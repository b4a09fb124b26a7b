#pragma once

#include <cstdint>

#include "engine/random.h"
#include "offline/computer_level.h"
#include "offline/opponent_search.h"
#include "offline/search_board.h"

namespace ballfall {

// The column a level drops from in `game`, for the player to move, made at
// once on the calling thread (the arena and the headless bot; the offline
// game searches off its frame instead). Easy draws a column until it holds
// an unused ball of the mover's; Normal draws among the drops that score
// most now; Hard searches within `limits`. -1 when the mover has no ball.
[[nodiscard]] std::int32_t ChooseColumn(ComputerLevel level, const SearchGame& game,
                                        engine::Random& random, const SearchLimits& limits);

}  // namespace ballfall
