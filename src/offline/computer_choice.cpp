/*
 * Picks a computer player's column from a position at once, by random draw, best immediate drop or
 * search according to the level.
 */
#include "offline/computer_choice.h"

namespace ballfall {

namespace {

// A uniform draw among the set bits of `set` (which is not empty).
std::int32_t DrawFrom(SearchGame::BallSet set, std::int32_t columns, engine::Random& random) {
    // Redraws until a column's bit is set, so each set bit is equally likely: with set 0b0101 and
    // four columns, 1 and 3 are thrown back. An empty set would loop for ever.
    for (;;) {
        const std::int32_t column = random.Range(0, columns);
        if ((set & (1u << column)) != 0) return column;
    }
}

}  // namespace

std::int32_t ChooseColumn(ComputerLevel level, const SearchGame& game, engine::Random& random,
                          const SearchLimits& limits) {
    const SearchGame::BallSet own = game.available[static_cast<std::size_t>(game.Mover())];
    if (game.finished || own == 0) return -1;
    const std::int32_t columns = game.board.Columns();
    switch (level) {
        case ComputerLevel::Easy:
            return DrawFrom(own, columns, random);
        case ComputerLevel::Normal:
            return DrawFrom(OpponentSearch::BestDropsNow(game), columns, random);
        case ComputerLevel::Hard:
            return OpponentSearch::Search(game, limits).column;
    }
    return -1;
}

}  // namespace ballfall
