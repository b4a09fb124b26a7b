#include "views/offline_player_ball_selector.h"

#include "board/grid_utils.h"
#include "views/grid.h"
#include "views/grid_system.h"

namespace ballfall {

void PlaceInBoardCell(engine::ui::Element& element, std::int32_t i, std::int32_t j) {
    GridSystem* board = GridSystem::Singleton();
    Grid* cell = board ? board->GetGrid(i, j) : nullptr;
    if (!cell) return;
    element.SetParent(cell->GetElement());
    element.placement.position = Vec2(0.0f, 0.0f);
    element.placement.scale = Vec3::One();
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
    if (!selectorImage || colorIndex < 0 ||
        colorIndex >= static_cast<std::int32_t>(playerColors.size())) {
        return;
    }
    selectorImage->color = playerColors[static_cast<std::size_t>(colorIndex)];
}

}  // namespace ballfall
