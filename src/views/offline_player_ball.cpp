#include "views/offline_player_ball.h"

#include <string>

#include "board/board_layout.h"
#include "board/grid_utils.h"
#include "views/offline_player_ball_selector.h"

namespace ballfall {

void OfflinePlayerBall::OnCreated() {
    _ballImage = GetComponent<engine::ui::Image>();
    _placement = &GetElement().placement;
}

void OfflinePlayerBall::SetPosses(Vec2 value) {
    _posses = value;
    const Vec2i cell = Utils::ToVec2i(value);
    SetParent(cell.x, cell.y);
}

void OfflinePlayerBall::SetActiveStatus(bool value) {
    _activeStatus = value;
    SetObjectActiveStatus(value);
}

void OfflinePlayerBall::SetScore(std::int32_t value) {
    _score = value;
    if (scoreText) scoreText->text = std::to_string(value);
}

void OfflinePlayerBall::SetSize(Vec3 value) {
    _size = value;
    if (_placement) _placement->scale = value;
}

void OfflinePlayerBall::SetParent(std::int32_t i, std::int32_t j) {
    PlaceInBoardCell(GetElement(), i, j);
}

void OfflinePlayerBall::SetObjectActiveStatus(bool value) {
    const bool visible = value || _posses.x >= static_cast<float>(BoardLayout::FirstFieldRow);
    if (_ballImage) _ballImage->enabled = visible;
    if (scoreText) scoreText->GetElement().SetShown(visible);
}

}  // namespace ballfall
