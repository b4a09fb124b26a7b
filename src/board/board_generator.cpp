/*
 * Fills a list with random cells and then turns some of the open ones into portals. CreateCells
 * has to run first, since CreatePortals chooses among the cells already in the list. Adding,
 * removing or reordering a draw in either changes the boards that a given seed produces.
 */
#include "board/board_generator.h"

#include <algorithm>
#include <vector>

namespace ballfall {

namespace {
bool CanHoldPortal(const GridInfo& cell) {
    return !cell.isObstacleObject && !cell.isRotateObject && !cell.isPortalObject &&
           !cell.isSelectorObject;
}
}  // namespace

void BoardGenerator::CreateCells(engine::Random& random, std::int32_t width, std::int32_t height,
                                 GridList& grids) {
    const auto count = static_cast<std::size_t>(std::max(0, width) * std::max(0, height));
    if (count == 0) return;
    // Sized once: a room's board is one block of 140 cells, not a grown one.
    grids.reserve(grids.size() + count);
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            GridInfo& cell = grids.emplace_back();
            cell.pos = Vec2(static_cast<float>(r), static_cast<float>(c));
            if (r == 0) {
                cell.isSelectorObject = true;
            } else if (r >= BoardLayout::FirstFieldRow) {
                const std::int32_t a = random.Range(0, KindRange);
                if (a <= LastRotateDraw) {
                    // A rotate draw in row 2 leaves the cell open and makes no direction draw: a 3
                    // drawn in row 2 uses one random number, in row 5 two.
                    if (r >= FirstRotateRow) {
                        cell.isRotateObject = true;
                        cell.rotate = random.Range(0, 2) == 0 ? Rotates::Left : Rotates::Right;
                    }
                } else if (a <= LastObstacleDraw) {
                    cell.isObstacleObject = true;
                }
            }
        }
    }
}

void BoardGenerator::CreatePortals(engine::Random& random, std::int32_t width,
                                   std::int32_t portalCount, GridList& grids,
                                   std::vector<Vec2>& portalPositions) {
    // With 10 columns the range starts at index 21, so row 2, column 0 is never drawn as a portal.
    const std::int32_t first = width * 2 + 1;
    const auto last = static_cast<std::int32_t>(grids.size());
    // Also keeps `begin() + first` inside the list and the range for the draws from being empty.
    if (portalCount <= 0 || first >= last) return;

    // Never loop forever on a board with too few eligible cells.
    const auto eligible = std::count_if(grids.begin() + first, grids.end(),
                                        [](const GridInfo& cell) { return CanHoldPortal(cell); });
    std::int32_t remaining =
        std::min<std::int32_t>(portalCount, static_cast<std::int32_t>(eligible));
    while (remaining > 0) {
        GridInfo& cell = grids[static_cast<std::size_t>(random.Range(first, last))];
        if (!CanHoldPortal(cell)) continue;
        // The mark makes the cell ineligible, so no position is added twice, and `remaining` never
        // exceeds the eligible cells left.
        cell.isPortalObject = true;
        portalPositions.push_back(cell.pos);
        --remaining;
    }
}

}  // namespace ballfall
