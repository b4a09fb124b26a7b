#pragma once

#include <cstdint>
#include <string_view>

#include "board/player_color.h"

namespace ballfall {

// A player of the offline game: its colour, its running score and the final
// score of its last finished game.
struct OfflineGamePlayer {
    RoomPlayerColor color = RoomPlayerColor::Purple;
    std::int32_t score = 0;
    std::int32_t previousScore = 0;

    // What the ball rules use to add points.
    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
};

}  // namespace ballfall
