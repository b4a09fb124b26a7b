#pragma once

#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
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

// A cell's place on its board: its row and column, one byte each in memory
// (boards are 14 x 10; a server holds 140 cells a room). It reads and is set
// as the Vec2 (x = row, y = column) that the game and the wire use: on the
// wire it stays two floats.
struct CellPos {
    // The highest row or column a cell can have.
    static constexpr std::int32_t Max = 255;

    CellPos() = default;
    CellPos(std::int32_t row, std::int32_t column)
        : _row(static_cast<std::uint8_t>(row)), _column(static_cast<std::uint8_t>(column)) {
        assert(Fits(row) && Fits(column));
    }
    // From whole row and column numbers (truncated, as Utils::ToVec2i reads
    // a position).
    CellPos(Vec2 pos)  // NOLINT: a cell's place reads and is set like a Vec2
        : CellPos(static_cast<std::int32_t>(pos.x), static_cast<std::int32_t>(pos.y)) {}
    operator Vec2() const {  // NOLINT: see above
        return Vec2(static_cast<float>(_row), static_cast<float>(_column));
    }

    [[nodiscard]] std::int32_t Row() const { return _row; }
    [[nodiscard]] std::int32_t Column() const { return _column; }
    [[nodiscard]] static constexpr bool Fits(std::int32_t value) {
        return value >= 0 && value <= Max;
    }

    bool operator==(const CellPos&) const = default;

private:
    std::uint8_t _row = 0;
    std::uint8_t _column = 0;
};

// One board cell. The kind flags are exclusive by construction; a cell with
// none set is open. A board holds its cells by value (8 bytes each, 140 a
// room on the server); its array form reads the list in place (GridArray::Over).
struct GridInfo {
    CellPos pos;  // row, column
    bool playerIsHere = false;
    bool isSelectorObject = false;
    bool isObstacleObject = false;
    bool isRotateObject = false;
    bool isPortalObject = false;
    Rotates rotate = Rotates::Left;

    bool operator==(const GridInfo&) const = default;
};
static_assert(sizeof(GridInfo) == 8, "a board cell stays compact");

// The board as a flat list in row-major order: row r, column c at r * width + c.
// Every cell is present (a cell that arrives absent refuses its message).
using GridList = std::vector<GridInfo>;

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
    // columns cells; throws std::out_of_range otherwise) that reads and
    // changes the list itself instead of copying it: the list must outlive
    // the array and keep its size. A running game's array over its room's
    // board; a change through either form is a change of the other.
    [[nodiscard]] static GridArray Over(GridList& list, std::int32_t rows, std::int32_t columns);

    // True when this array reads a list (Over) rather than holding cells.
    [[nodiscard]] bool ReadsList() const { return _over != nullptr; }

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
    [[nodiscard]] GridInfo& operator()(std::int32_t row, std::int32_t column) {
        return Cells()[Index(row, column)];
    }
    [[nodiscard]] const GridInfo& operator()(std::int32_t row, std::int32_t column) const {
        return Cells()[Index(row, column)];
    }
    // Bounds-checked; throw std::out_of_range.
    [[nodiscard]] GridInfo& At(std::int32_t row, std::int32_t column) {
        CheckOnBoard(row, column);
        return Cells()[Index(row, column)];
    }
    [[nodiscard]] const GridInfo& At(std::int32_t row, std::int32_t column) const {
        CheckOnBoard(row, column);
        return Cells()[Index(row, column)];
    }

private:
    [[nodiscard]] std::size_t Index(std::int32_t row, std::int32_t column) const;
    void CheckOnBoard(std::int32_t row, std::int32_t column) const {
        if (!Contains(row, column)) {
            throw std::out_of_range("cell [" + std::to_string(row) + ", " + std::to_string(column) +
                                    "] is not on the board");
        }
    }
    [[nodiscard]] GridList& Cells() { return _over ? *_over : _cells; }
    [[nodiscard]] const GridList& Cells() const { return _over ? *_over : _cells; }

    std::int32_t _rows = 0;
    std::int32_t _columns = 0;
    GridList _cells;
    // The list read instead of _cells (Over), or null.
    GridList* _over = nullptr;
};

// A board kept in both forms, for holders that read it as a list and as an
// array: the list owns the cells and the array reads it in place. A copy or
// a move reads its own list.
struct ListedBoard {
    GridList grids;
    GridArray gridInfos;

    ListedBoard() = default;
    ListedBoard(const ListedBoard& other) : grids(other.grids), gridInfos(other.ArrayOver(grids)) {}
    ListedBoard(ListedBoard&& other) noexcept
        : grids(std::move(other.grids)), gridInfos(other.ArrayOver(grids)) {}
    ListedBoard& operator=(const ListedBoard& other) {
        if (this != &other) {
            grids = other.grids;
            gridInfos = other.ArrayOver(grids);
        }
        return *this;
    }
    ListedBoard& operator=(ListedBoard&& other) noexcept {
        if (this != &other) {
            grids = std::move(other.grids);
            gridInfos = other.ArrayOver(grids);
        }
        return *this;
    }
    ~ListedBoard() = default;

    // Makes the array form read the list as `rows` x `columns`.
    void ShapeArray(std::int32_t rows, std::int32_t columns) {
        gridInfos = GridArray::Over(grids, rows, columns);
    }

private:
    // This board's array shape over `list` (its own cells when it holds any).
    [[nodiscard]] GridArray ArrayOver(GridList& list) const {
        if (!gridInfos.ReadsList()) return gridInfos;
        return GridArray::Over(list, gridInfos.Rows(), gridInfos.Columns());
    }
};

}  // namespace ballfall
