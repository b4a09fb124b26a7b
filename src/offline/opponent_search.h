#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "offline/search_board.h"

namespace ballfall {

// How long and how deep the Hard level may search.
struct SearchLimits {
    // Iterative deepening starts no new depth after this, and an unfinished
    // depth is cut off at it.
    std::chrono::microseconds budget{std::chrono::milliseconds(40)};
    // Plies (drops of either player); the rest of the game when it is fewer.
    std::int32_t maxDepth = 64;
    // Set from another thread to end the search early (the result is then
    // whatever the finished depths found).
    const std::atomic<bool>* stop = nullptr;
};

struct SearchResult {
    std::int32_t column = -1;  // the ball to drop; -1 when the mover has none
    std::int32_t value = 0;    // the mover's expected final lead at the depth reached
    std::int32_t depth = 0;    // the deepest depth searched in full
    bool exact = false;        // that depth reached the end of the game on every line
    std::uint64_t nodes = 0;
};

// The computer opponent's choices above Easy.
struct OpponentSearch {
    // Normal: the balls (bit c: column c) whose drop scores most now, among
    // those the mover may choose.
    [[nodiscard]] static SearchGame::BallSet BestDropsNow(const SearchGame& game);

    // Hard: minimax on the final score difference with alpha-beta pruning,
    // deepened one ply at a time within `limits`; once a depth reaches the
    // end of the game on every line the answer is exact and the search stops.
    // Allocates nothing per node: moves are made on copies of `game`.
    [[nodiscard]] static SearchResult Search(const SearchGame& game, const SearchLimits& limits);
};

}  // namespace ballfall
