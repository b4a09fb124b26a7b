/*
 * Moves ball and selector views between cells of the current board view and tints the selector for
 * the player to move. A move hangs the element under its new cell, resets its placement, then lets
 * a BoardMotion, if the element has one, bridge the gap from where it was last drawn. No pointer
 * to the selector is kept here: the lookup searches the selector row again on each call.
 */
#include "views/offline_player_ball_selector.h"

#include <cmath>

#include "board/board_layout.h"
#include "board/grid_utils.h"
#include "views/board_motion.h"
#include "views/grid.h"
#include "views/grid_system.h"

namespace ballfall {

void PlaceInBoardCell(engine::ui::Element& element, std::int32_t i, std::int32_t j) {
    GridSystem* board = GridSystem::Singleton();
    Grid* cell = board ? board->GetGrid(i, j) : nullptr;
    if (!cell) return;
    // Where the view was last drawn, to glide from there to its new cell.
    const engine::ui::Element* before = element.Parent();
    // Read before SetParent below, after which Parent() would already name the new cell.
    const bool fromCell = before && before->GetComponent<Grid>() && !before->IsRemoved();
    const Vec2 drawnAt = element.layoutRect.Center();
    element.SetParent(cell->GetElement());
    element.placement.position = Vec2(0.0f, 0.0f);
    element.placement.scale = Vec3::One();
    auto* motion = element.GetComponent<BoardMotion>();
    if (!motion) return;
    const engine::ui::Rect& to = cell->GetElement().layoutRect;
    const Vec2 offset = drawnAt - to.Center();
    const float reach = BoardMotion::MaxGlideCells * to.width;
    // Comparing squares spares a square root. A cell without a width yet, or a view already at its
    // target, takes the Stop branch.
    if (fromCell && to.width > 0.0f && offset.SqrMagnitude() > 0.0f &&
        offset.SqrMagnitude() <= reach * reach) {
        motion->GlideFrom(offset);
    } else {
        motion->Stop();
    }
}

void OfflinePlayerBallSelector::OnCreated() { _placement = &GetElement().placement; }

void OfflinePlayerBallSelector::SetPosses(Vec2 value) {
    _posses = value;
    const Vec2i cell = Utils::ToVec2i(value);
    SetParent(cell.x, cell.y);
}

void OfflinePlayerBallSelector::SetParent(std::int32_t i, std::int32_t j) {
    PlaceInBoardCell(GetElement(), i, j);
}

void OfflinePlayerBallSelector::SetPlayerColor(std::int32_t colorIndex) {
    // A refused index changes nothing, so ColorIndex() goes on naming the colour last shown.
    if (!selectorImage || colorIndex < 0 ||
        colorIndex >= static_cast<std::int32_t>(playerColors.size())) {
        return;
    }
    const auto index = static_cast<std::size_t>(colorIndex);
    _colorIndex = colorIndex;
    selectorImage->color = playerColors[index];
    // The symbol lists may be shorter than playerColors, so each is checked on its own.
    if (symbolImage && index < symbolSprites.size()) {
        symbolImage->sprite = symbolSprites[index];
        if (index < symbolColors.size()) symbolImage->color = symbolColors[index];
    }
}

OfflinePlayerBallSelector* CurrentSelectorView() {
    GridSystem* board = GridSystem::Singleton();
    if (!board) return nullptr;
    for (std::int32_t column = 0; column < board->GetGrids().GetLength(1); ++column) {
        Grid* cell = board->GetGrid(BoardLayout::SelectorRow, column);
        if (!cell) continue;
        for (const auto& child : cell->GetElement().Children()) {
            auto* selector = child->GetComponent<OfflinePlayerBallSelector>();
            // A removed element can still be among the children, so it is passed over.
            if (selector && !child->IsRemoved()) return selector;
        }
    }
    return nullptr;
}

}  // namespace ballfall
