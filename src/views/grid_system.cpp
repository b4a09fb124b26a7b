/*
 * Keeps a grid of weak references to the cell views it instantiates under one parent, and pushes
 * board records into them. Building first removes the earlier cells, then creates and fills new
 * ones; later updates look the views up through GetGrid, which turns missing or removed cells into
 * null. The two CreateGrids overloads differ in whom they notify afterwards: a world service or
 * the caller's callback.
 */
#include "views/grid_system.h"

#include "board/grid_utils.h"
#include "engine/world.h"
#include "views/grid.h"

namespace ballfall {

GridSystem::~GridSystem() {
    // Never cleared while it lives; a destroyed view must not stay current.
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

GridSystem* GridSystem::Singleton() { return engine::CurrentSingleton<GridSystem>(); }

// The latest view shown takes over as the current one.
void GridSystem::OnShown() { engine::World::Current().SetSingleton(this); }

void GridSystem::CreateGrids(std::int32_t width, std::int32_t height, const GridArray& grids) {
    BuildGrids(width, height, grids);
    auto* report = engine::World::Current().FindService<BoardReadyReport>();
    if (report && report->setPlayerStatus) report->setPlayerStatus(true);
}

void GridSystem::CreateGrids(std::int32_t width, std::int32_t height, const GridArray& grids,
                             const std::function<void()>& onReady) {
    BuildGrids(width, height, grids);
    if (onReady) onReady();
}

void GridSystem::BuildGrids(std::int32_t width, std::int32_t height, const GridArray& grids) {
    // A new board replaces whatever an earlier one left.
    Reset();
    // Rows come first here, while the parameters give the width first.
    _grids = GridViews(height, width);
    for (std::int32_t i = 0; i < height; ++i) {
        for (std::int32_t j = 0; j < width; ++j) {
            engine::ui::Element* cell = CreateGridObject();
            // Entries not reached stay empty weak pointers, which GetGrid reads as null.
            if (!cell) return;
            std::weak_ptr<Grid> grid = cell->GetComponentWeak<Grid>();
            _grids(i, j) = grid;
            auto view = grid.lock();
            // A cell without a record keeps its place in the layout with the template's look.
            if (!view || !grids.Contains(i, j)) continue;
            view->gridPos = grids(i, j).pos;
            view->Apply(grids(i, j));
        }
    }
}

void GridSystem::UpdateGrids(const GridArray& grids) {
    for (std::int32_t i = 0; i < grids.GetLength(0); ++i) {
        for (std::int32_t j = 0; j < grids.GetLength(1); ++j) {
            Grid* view = GetGrid(i, j);
            if (view) view->Apply(grids(i, j));
        }
    }
}

void GridSystem::UpdateCells(const GridList& cells) {
    for (const GridInfo& cell : cells) {
        // `pos` holds the row in x and the column in y.
        const Vec2i at = Utils::ToVec2i(cell.pos);
        if (Grid* view = GetGrid(at.x, at.y)) view->Apply(cell);
    }
}

Grid* GridSystem::GetGrid(std::int32_t height, std::int32_t width) const {
    if (!_grids.Contains(height, width)) return nullptr;
    auto view = _grids(height, width).lock();
    // A removed element can still be alive, so a successful lock alone does not prove that the
    // cell is on the board.
    if (!view || view->GetElement().IsRemoved()) return nullptr;
    return view.get();
}

void GridSystem::Reset() {
    for (std::int32_t i = 0; i < _grids.GetLength(0); ++i) {
        for (std::int32_t j = 0; j < _grids.GetLength(1); ++j) {
            // The references are kept; GetGrid filters them by IsRemoved until a new build
            // replaces the array.
            if (auto view = _grids(i, j).lock()) view->GetElement().Remove();
        }
    }
    // Every cell view under the parent goes, not only those of the board
    // built last: a board built twice without a reset left its first cells.
    if (gridParent != nullptr) {
        for (const auto& child : gridParent->Children()) {
            if (child->GetComponent<Grid>() != nullptr && !child->IsRemoved()) child->Remove();
        }
    }
}

engine::ui::Element* GridSystem::CreateGridObject() {
    if (!gridParent || !gridTemplate) return nullptr;
    return &engine::ui::Instantiate(gridTemplate, *gridParent);
}

}  // namespace ballfall
