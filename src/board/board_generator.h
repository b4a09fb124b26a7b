#pragma once

#include <cstdint>
#include <vector>

#include "board/board_layout.h"
#include "board/grid_info.h"
#include "engine/random.h"

namespace ballfall {

// Random board generation, shared by every holder of a board (the server's
// room and the offline match). The holders keep their own fields and call
// these with them; the draws happen in a fixed order so a seeded source
// gives the same board everywhere.
struct BoardGenerator {
    // Kind draw per field cell (rows 2 and below) in [0, KindRange).
    static constexpr std::int32_t KindRange = 50;
    static constexpr std::int32_t LastRotateDraw = 5;     // 0..5: rotate cell (rows >= 3)
    static constexpr std::int32_t LastObstacleDraw = 10;  // 6..10: obstacle
    static constexpr std::int32_t FirstRotateRow = 3;

    // Appends width * height cells to `grids` in row-major order (an array
    // form reads them with GridArray::Over).
    static void CreateCells(engine::Random& random, std::int32_t width, std::int32_t height,
                            GridList& grids);

    // Marks `portalCount` eligible cells (open, not in the selector row) drawn
    // from [width * 2 + 1, grids.size()) as portals and appends their positions
    // in placement order. Draws again on an ineligible cell; places no more
    // portals than there are eligible cells in the range.
    static void CreatePortals(engine::Random& random, std::int32_t width, std::int32_t portalCount,
                              GridList& grids, std::vector<Vec2>& portalPositions);
};

}  // namespace ballfall
