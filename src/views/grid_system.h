#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "board/grid_info.h"
#include "engine/ui/components.h"

namespace ballfall {

class Grid;

// Online seam of the board view: how the three-argument CreateGrids tells the
// server that this client has built its board. The online client registers
// this service in its world and points `setPlayerStatus` at the local game
// player's CmdSetPlayerStatus; without it nothing is sent.
struct BoardReadyReport {
    std::function<void(bool)> setPlayerStatus;
};

// A board view: turns the cell records of a board into cell views (one Grid
// each, created row by row under `gridParent`, which lays them out) and
// redraws them when the records change. It holds no game state. The view
// shown last is the current one, `Singleton()`; ball and selector views place
// themselves into its cells.
class GridSystem : public engine::ui::Component {
public:
    // The cell views of one board, [row, column]. Entries are weak: after
    // Reset they refer to removed cells and read as absent.
    class GridViews {
    public:
        GridViews() = default;
        GridViews(std::int32_t rows, std::int32_t columns)
            : _rows(rows),
              _columns(columns),
              _cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}
        [[nodiscard]] std::int32_t GetLength(int dimension) const {
            return dimension == 0 ? _rows : _columns;
        }
        [[nodiscard]] bool Contains(std::int32_t row, std::int32_t column) const {
            return row >= 0 && row < _rows && column >= 0 && column < _columns;
        }
        [[nodiscard]] std::weak_ptr<Grid>& operator()(std::int32_t row, std::int32_t column) {
            return _cells[static_cast<std::size_t>(row * _columns + column)];
        }
        [[nodiscard]] const std::weak_ptr<Grid>& operator()(std::int32_t row,
                                                            std::int32_t column) const {
            return _cells[static_cast<std::size_t>(row * _columns + column)];
        }

    private:
        std::int32_t _rows = 0;
        std::int32_t _columns = 0;
        std::vector<std::weak_ptr<Grid>> _cells;
    };

    ~GridSystem() override;

    // Configured: the container of the cell views and the cell template (its
    // top element carries a Grid).
    engine::ui::Element* gridParent = nullptr;
    engine::ui::Template gridTemplate;

    // The board view shown last in the current world, or null.
    [[nodiscard]] static GridSystem* Singleton();

    // Builds a cell view per record, row by row, then reports the board
    // ready to the server (online use).
    void CreateGrids(std::int32_t width, std::int32_t height, const GridArray& grids);
    // Builds a cell view per record, row by row, then calls `onReady` if
    // given (offline use). Cells of an earlier board are removed first.
    void CreateGrids(std::int32_t width, std::int32_t height, const GridArray& grids,
                     const std::function<void()>& onReady);
    // Re-applies every record to the cell view at the same [row, column];
    // positions outside the built board are skipped.
    void UpdateGrids(const GridArray& grids);
    // Applies each record to the cell view at its own `pos`; absent records
    // and positions outside the built board are skipped.
    void UpdateCells(const GridList& cells);
    // The cell view at [row, column]; null outside the built board or once
    // the cell has been removed.
    [[nodiscard]] Grid* GetGrid(std::int32_t height, std::int32_t width) const;
    [[nodiscard]] const GridViews& GetGrids() const { return _grids; }
    // Removes every cell view, with the ball and selector views inside them.
    void Reset();

protected:
    void OnShown() override;

private:
    void BuildGrids(std::int32_t width, std::int32_t height, const GridArray& grids);
    engine::ui::Element* CreateGridObject();

    GridViews _grids;
};

}  // namespace ballfall
