#include "online/player_ball_selector.h"

#include "board/grid_utils.h"
#include "engine/ui/components.h"
#include "engine/world.h"

namespace ballfall {

PlayerBallSelector::~PlayerBallSelector() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

PlayerBallSelector* PlayerBallSelector::Singleton() {
    return engine::CurrentSingleton<PlayerBallSelector>();
}

void PlayerBallSelector::OnCreated() {
    matchComponent = GetComponent<engine::MatchComponent>();
    if (engine::World* world = engine::World::TryCurrent()) world->SetSingleton(this);
}

void PlayerBallSelector::OnStopClient() { _view.Remove(); }

void PlayerBallSelector::SetParent(std::int32_t i, std::int32_t j) {
    const bool made = _view.Get() == nullptr;
    if (_view.PlaceIn(i, j) && made) ApplyTint();
}

void PlayerBallSelector::OnPoseChange(Vec2, Vec2 newValue) {
    const Vec2i cell = Utils::ToVec2i(newValue);
    SetParent(cell.x, cell.y);
}

void PlayerBallSelector::SetPlayerColor(std::int32_t colorIndex) {
    if (colorIndex < 0 || static_cast<std::size_t>(colorIndex) >= playerColors.size()) return;
    _tint = playerColors[static_cast<std::size_t>(colorIndex)];
    ApplyTint();
}

void PlayerBallSelector::ApplyTint() {
    engine::ui::Element* view = _view.Get();
    if (view == nullptr || !_tint) return;
    if (auto* image = view->GetComponent<engine::ui::Image>()) image->color = *_tint;
}

}  // namespace ballfall
