#pragma once

#include <cstdint>
#include <vector>

#include "board/grid_info.h"
#include "engine/random.h"

namespace ballfall {

// A board with no views, for tools and benchmarks: the generated cells in
// both forms (ListedBoard: `grids` and `gridInfos` over it) and the portal list.
struct PlainBoard : ListedBoard {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Vec2> portalPositions;

    // A fresh 14 x 10 board with 4 portals, drawn from `random`.
    [[nodiscard]] static PlainBoard Generate(engine::Random& random);
};

// One position a dropped ball took and the ball's score there.
struct DropStep {
    Vec2 posses;
    std::int32_t score = 0;
    bool operator==(const DropStep&) const = default;
};

struct DropResult {
    std::vector<DropStep> steps;  // the start position first
    Vec2 restingPosition;
    std::int32_t playerScore = 0;
    std::int32_t syncGridsCalls = 0;
};

// Drops one ball from the waiting row in `column` and runs the fall sequence
// on a world of its own with a manual clock until the ball rests. The board
// is changed as the fall leaves it.
[[nodiscard]] DropResult SimulateDrop(PlainBoard& board, std::int32_t column);

// The board as text, one line per row: S selector, . open, # obstacle,
// < and > rotate cells, O portal, * a resting ball.
[[nodiscard]] std::vector<std::string> BoardLines(const GridArray& gridInfos);

}  // namespace ballfall
