#include "online/player_ball.h"

#include <string>

#include "board/grid_utils.h"
#include "engine/ui/components.h"

namespace ballfall {

void PlayerBall::OnCreated() { matchComponent = GetComponent<engine::MatchComponent>(); }

void PlayerBall::OnStopClient() { _view.Remove(); }

void PlayerBall::SetParent(std::int32_t i, std::int32_t j) {
    const bool made = _view.Get() == nullptr;
    if (!_view.PlaceIn(i, j) || !made) return;
    // A new view starts out as the ball's state says, label included.
    SetObjectActiveStatus(activeStatus);
    ShowScore();
}

void PlayerBall::SetObjectActiveStatus(bool value) {
    if (!IsClient()) return;
    engine::ui::Element* view = _view.Get();
    if (view == nullptr) return;
    const bool visible = value || !(posses->x < FirstFieldRow);
    if (auto* image = view->GetComponent<engine::ui::Image>()) image->enabled = visible;
    if (auto* label = view->GetComponentInChildren<engine::ui::Text>()) {
        label->GetElement().SetShown(visible);
    }
}

void PlayerBall::OnPoseChange(Vec2, Vec2 newValue) {
    const Vec2i cell = Utils::ToVec2i(newValue);
    SetParent(cell.x, cell.y);
}

void PlayerBall::OnActiveChange(bool, bool newValue) { SetObjectActiveStatus(newValue); }

void PlayerBall::OnScoreChange(std::int32_t, std::int32_t) { ShowScore(); }

void PlayerBall::OnSizeChange(Vec3, Vec3 newValue) {
    if (engine::ui::Element* view = _view.Get()) view->placement.scale = newValue;
}

void PlayerBall::ShowScore() {
    engine::ui::Element* view = _view.Get();
    if (view == nullptr) return;
    if (auto* label = view->GetComponentInChildren<engine::ui::Text>()) {
        label->text = std::to_string(score.Get());
    }
}

}  // namespace ballfall
