/*
 * Converts a board between its list and array forms, both laid out row by row. Over gives an array
 * that works on the list itself, while ToGridDimension and ToGridList copy the cells, so later
 * changes to a copy do not reach its source. The size is checked when an array is made from a
 * list, which lets Index do with a debug assertion.
 */
#include "board/grid_utils.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

namespace ballfall {

// Row 2, column 3 of a board with 10 columns is cell 23.
std::size_t GridArray::Index(std::int32_t row, std::int32_t column) const {
    assert(Contains(row, column));
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(_columns) +
           static_cast<std::size_t>(column);
}

GridArray GridArray::Over(GridList& list, std::int32_t rows, std::int32_t columns) {
    // A list that does not fit is refused as a copy of it would be (throws).
    const auto needed = static_cast<std::size_t>(std::max(rows, 0)) *
                        static_cast<std::size_t>(std::max(columns, 0));
    // This call always throws, as ToGridDimension refuses the same sizes; note that it takes the
    // width before the height.
    if (rows < 0 || columns < 0 || list.size() < needed)
        return GridUtils::ToGridDimension(list, columns, rows);
    GridArray array;
    array._rows = rows;
    array._columns = columns;
    // Keeps the address of the list, not of its cells, and leaves `_cells` empty.
    array._over = &list;
    return array;
}

GridArray GridUtils::ToGridDimension(const GridList& grids, std::int32_t width,
                                     std::int32_t height) {
    // Must come before the casts below, which would turn a negative size into a huge unsigned one.
    if (width < 0 || height < 0) {
        throw std::out_of_range("ToGridDimension: negative board size " + std::to_string(width) +
                                " x " + std::to_string(height));
    }
    const auto needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A longer list is accepted and its surplus cells are left out.
    if (grids.size() < needed) {
        throw std::out_of_range("ToGridDimension: a " + std::to_string(height) + " x " +
                                std::to_string(width) + " board needs " + std::to_string(needed) +
                                " cells, the list holds " + std::to_string(grids.size()));
    }
    GridArray gridInfos(height, width);
    for (std::int32_t i = 0; i < height; ++i) {
        for (std::int32_t j = 0; j < width; ++j) {
            gridInfos(i, j) = grids[static_cast<std::size_t>(i) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(j)];
        }
    }
    return gridInfos;
}

GridList GridUtils::ToGridList(const GridArray& gridInfos) {
    GridList grids;
    grids.reserve(static_cast<std::size_t>(gridInfos.Rows()) *
                  static_cast<std::size_t>(gridInfos.Columns()));
    for (std::int32_t i = 0; i < gridInfos.GetLength(0); ++i) {
        for (std::int32_t j = 0; j < gridInfos.GetLength(1); ++j) grids.push_back(gridInfos(i, j));
    }
    return grids;
}

namespace {
// Truncation toward zero that stays defined for every float: values beyond
// the int32 range saturate and NaN gives 0 (positions can arrive from peers).
std::int32_t TruncateToInt32(float value) {
    // NaN compares false with both limits below, so it would otherwise reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    // The limit is 2^31 because a float holds it exactly, unlike the largest int32.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}
}  // namespace

bool GridUtils::IsWholeBoard(std::int32_t width, std::int32_t height, const GridList& grids) {
    if (width <= 0 || height <= 0) return false;
    // Multiplied in 64 bits, since 65536 x 65536 does not fit in 32. Unlike ToGridDimension, this
    // wants the exact number of cells.
    return static_cast<std::int64_t>(width) * height == static_cast<std::int64_t>(grids.size());
}

namespace Utils {
Vec2i ToVec2i(Vec2 value) { return Vec2i{TruncateToInt32(value.x), TruncateToInt32(value.y)}; }
}  // namespace Utils

}  // namespace ballfall
