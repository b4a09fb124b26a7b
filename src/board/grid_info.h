#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/math.h"

namespace ballfall {

using engine::Vec2;
using engine::Vec2i;
using engine::Vec3;

// Direction of a rotate cell: Left turns a ball toward column 0, Right toward
// the last column. One byte in memory (a board holds 140 cells per room on
// the server); on the wire an int32 like every enumeration.
enum class Rotates : std::uint8_t { Left = 0, Right = 1 };

[[nodiscard]] constexpr Rotates Flipped(Rotates rotate) {
    return rotate == Rotates::Left ? Rotates::Right : Rotates::Left;
}

// One board cell. The kind flags are exclusive by construction; a cell with
// none set is open. Cells are shared: the list and array forms of one board
// hold the same GridInfo objects. 16 bytes.
struct GridInfo {
    Vec2 pos;  // x = row, y = column
    bool playerIsHere = false;
    bool isSelectorObject = false;
    bool isObstacleObject = false;
    bool isRotateObject = false;
    bool isPortalObject = false;
    Rotates rotate = Rotates::Left;

    bool operator==(const GridInfo&) const = default;
};
static_assert(sizeof(GridInfo) == 16, "a board cell stays compact");

using GridPtr = std::shared_ptr<GridInfo>;

// The board as a flat list in row-major order: row r, column c at r * width + c.
using GridList = std::vector<GridPtr>;

// The board as a two-dimensional array, cells[row, column]. Dimension 0 is
// the rows, dimension 1 the columns.
class GridArray {
public:
    GridArray() = default;
    GridArray(std::int32_t rows, std::int32_t columns)
        : _rows(rows),
          _columns(columns),
          _cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

    // The array form of a board's list form (row-major, at least rows x
    // columns cells; throws std::out_of_range otherwise) that reads the list
    // itself instead of copying its pointers: the list must outlive the array
    // and keep its cells. A running game's array over its room's board.
    [[nodiscard]] static GridArray Over(GridList& list, std::int32_t rows, std::int32_t columns);

    // Length of dimension 0 (rows) or 1 (columns).
    [[nodiscard]] std::int32_t GetLength(int dimension) const {
        return dimension == 0 ? _rows : _columns;
    }
    [[nodiscard]] std::int32_t Rows() const { return _rows; }
    [[nodiscard]] std::int32_t Columns() const { return _columns; }
    [[nodiscard]] bool Contains(std::int32_t row, std::int32_t column) const {
        return row >= 0 && row < _rows && column >= 0 && column < _columns;
    }

    // Unchecked beyond a debug assertion: callers test the bounds first.
    [[nodiscard]] GridPtr& operator()(std::int32_t row, std::int32_t column) {
        return Cells()[Index(row, column)];
    }
    [[nodiscard]] const GridPtr& operator()(std::int32_t row, std::int32_t column) const {
        return Cells()[Index(row, column)];
    }
    // Bounds-checked; throws std::out_of_range.
    [[nodiscard]] GridInfo& At(std::int32_t row, std::int32_t column) const {
        if (!Contains(row, column) || !Cells()[Index(row, column)]) {
            throw std::out_of_range("cell [" + std::to_string(row) + ", " + std::to_string(column) +
                                    "] is not on the board");
        }
        return *Cells()[Index(row, column)];
    }

private:
    [[nodiscard]] std::size_t Index(std::int32_t row, std::int32_t column) const;
    [[nodiscard]] std::vector<GridPtr>& Cells() { return _over ? *_over : _cells; }
    [[nodiscard]] const std::vector<GridPtr>& Cells() const { return _over ? *_over : _cells; }

    std::int32_t _rows = 0;
    std::int32_t _columns = 0;
    std::vector<GridPtr> _cells;
    // The list read instead of _cells (Over), or null.
    GridList* _over = nullptr;
};

}  // namespace ballfall
