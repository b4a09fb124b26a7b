#pragma once

// The board as the ball rules see it: a few questions about a cell, the three
// changes a fall makes (flip a rotate cell, use up a portal, mark a resting
// ball) and the list of portals not yet used. The game's own boards (shared
// cells in array form) and the computer opponent's compact search copy both
// answer them, so one set of rules serves both.

#include <cassert>
#include <concepts>
#include <cstdint>
#include <vector>

#include "board/grid_info.h"

namespace ballfall {

template <class Board>
concept FallBoard = requires(Board& board, const Board& view, std::int32_t row, std::int32_t column,
                             std::int32_t index) {
    { view.Rows() } -> std::convertible_to<std::int32_t>;
    { view.Columns() } -> std::convertible_to<std::int32_t>;
    { view.IsObstacle(row, column) } -> std::convertible_to<bool>;
    { view.IsOccupied(row, column) } -> std::convertible_to<bool>;
    { view.IsRotate(row, column) } -> std::convertible_to<bool>;
    { view.IsPortal(row, column) } -> std::convertible_to<bool>;
    { view.RotateOf(row, column) } -> std::convertible_to<Rotates>;
    board.FlipRotate(row, column);
    board.ClearPortal(row, column);
    board.SetOccupied(row, column);
    // The portals not yet used, in placement order.
    { view.PortalCount() } -> std::convertible_to<std::int32_t>;
    { view.PortalAt(index) } -> std::convertible_to<Vec2>;
    board.ErasePortal(index);
};

// The cell questions and changes of a board whose cells are GridInfo
// records. Derived gives ReadCell(row, column) (the cell as it stands) and
// WriteCell(row, column) (the cell to change), the row and column counts
// and the portal list.
template <class Derived>
class GridInfoCells {
public:
    [[nodiscard]] bool IsObstacle(std::int32_t r, std::int32_t c) const {
        return Self().ReadCell(r, c).isObstacleObject;
    }
    [[nodiscard]] bool IsOccupied(std::int32_t r, std::int32_t c) const {
        return Self().ReadCell(r, c).playerIsHere;
    }
    [[nodiscard]] bool IsRotate(std::int32_t r, std::int32_t c) const {
        return Self().ReadCell(r, c).isRotateObject;
    }
    [[nodiscard]] bool IsPortal(std::int32_t r, std::int32_t c) const {
        return Self().ReadCell(r, c).isPortalObject;
    }
    [[nodiscard]] Rotates RotateOf(std::int32_t r, std::int32_t c) const {
        return Self().ReadCell(r, c).rotate;
    }
    void FlipRotate(std::int32_t r, std::int32_t c) {
        GridInfo& cell = Self().WriteCell(r, c);
        cell.rotate = Flipped(cell.rotate);
    }
    void ClearPortal(std::int32_t r, std::int32_t c) {
        Self().WriteCell(r, c).isPortalObject = false;
    }
    void SetOccupied(std::int32_t r, std::int32_t c) { Self().WriteCell(r, c).playerIsHere = true; }

private:
    [[nodiscard]] const Derived& Self() const { return static_cast<const Derived&>(*this); }
    [[nodiscard]] Derived& Self() { return static_cast<Derived&>(*this); }
};

// A board's cells (array form) with its portal list, as the rules see it.
// Borrows both; a fall changes the cells in the array (and so in the list it
// reads). A board made over a const array only answers questions: the rules'
// checks that change nothing. Cells are looked up unchecked: the rules test
// the bounds first.
class GridFallBoard : public GridInfoCells<GridFallBoard> {
public:
    GridFallBoard(GridArray& gridInfos, std::vector<Vec2>& portalPositions)
        : _gridInfos(&gridInfos), _changeable(&gridInfos), _portalPositions(&portalPositions) {}
    GridFallBoard(const GridArray& gridInfos, std::vector<Vec2>& portalPositions)
        : _gridInfos(&gridInfos), _portalPositions(&portalPositions) {}

    [[nodiscard]] std::int32_t Rows() const { return _gridInfos->GetLength(0); }
    [[nodiscard]] std::int32_t Columns() const { return _gridInfos->GetLength(1); }
    [[nodiscard]] std::int32_t PortalCount() const {
        return static_cast<std::int32_t>(_portalPositions->size());
    }
    [[nodiscard]] Vec2 PortalAt(std::int32_t index) const {
        return (*_portalPositions)[static_cast<std::size_t>(index)];
    }
    void ErasePortal(std::int32_t index) {
        _portalPositions->erase(_portalPositions->begin() + index);
    }

private:
    friend class GridInfoCells<GridFallBoard>;
    [[nodiscard]] const GridInfo& ReadCell(std::int32_t r, std::int32_t c) const {
        return (*_gridInfos)(r, c);
    }
    [[nodiscard]] GridInfo& WriteCell(std::int32_t r, std::int32_t c) {
        assert(_changeable != nullptr && "a question-only board is not changed");
        return (*_changeable)(r, c);
    }

    const GridArray* _gridInfos;
    GridArray* _changeable = nullptr;
    std::vector<Vec2>* _portalPositions;
};

}  // namespace ballfall
