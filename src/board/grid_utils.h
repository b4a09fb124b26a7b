#pragma once

#include "board/grid_info.h"

namespace ballfall {

// Conversions between the list and array forms of a board. Each copies the
// cells; GridArray::Over reads a list in place instead.
struct GridUtils {
    // Array of `height` rows and `width` columns whose [i, j] is grids[i * width + j].
    // Throws std::out_of_range when `grids` holds fewer than width * height
    // cells or a dimension is negative; cells past width * height are ignored.
    [[nodiscard]] static GridArray ToGridDimension(const GridList& grids, std::int32_t width,
                                                   std::int32_t height);

    // The array's cells row by row.
    [[nodiscard]] static GridList ToGridList(const GridArray& gridInfos);

    // True when `grids` is a whole board of `width` x `height`: both positive
    // and exactly that many cells (a list's cells are always present: one
    // that arrives absent refuses its message). Boards that arrive from
    // elsewhere are taken only whole.
    [[nodiscard]] static bool IsWholeBoard(std::int32_t width, std::int32_t height,
                                           const GridList& grids);
};

// Small helpers of the game. A namespace, so that other layers can add their
// own helpers to it in their own headers (match identifiers, for one).
namespace Utils {
// Truncates each component toward zero; values beyond int32 saturate, NaN gives 0.
[[nodiscard]] Vec2i ToVec2i(Vec2 value);
}  // namespace Utils

}  // namespace ballfall
