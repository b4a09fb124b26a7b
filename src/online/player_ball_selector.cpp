#include "online/player_ball_selector.h"

#include "board/grid_utils.h"
#include "engine/world.h"
#include "online/player_ball.h"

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

// A selector that stops being served or shown is no longer the current one.
void PlayerBallSelector::OnStopClient() {
    _view.Remove();
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

void PlayerBallSelector::OnStopServer() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

OfflinePlayerBallSelector* PlayerBallSelector::ClientViewPart() {
    if (!IsClient()) return nullptr;
    const bool made = _view.Get() != nullptr;
    OfflinePlayerBallSelector* view = _view.GetOrMake();
    if (view != nullptr && !made && _colorIndex) view->SetPlayerColor(*_colorIndex);
    return view;
}

void PlayerBallSelector::SetParent(std::int32_t i, std::int32_t j) {
    if (!IsOnCurrentBoard(i, j)) return;
    if (OfflinePlayerBallSelector* view = ClientViewPart()) view->SetParent(i, j);
}

void PlayerBallSelector::OnPoseChange(Vec2, Vec2 newValue) {
    const Vec2i cell = Utils::ToVec2i(newValue);
    if (!IsOnCurrentBoard(cell.x, cell.y)) return;
    if (OfflinePlayerBallSelector* view = ClientViewPart()) view->SetPosses(newValue);
}

void PlayerBallSelector::SetPlayerColor(std::int32_t colorIndex) {
    _colorIndex = colorIndex;
    if (OfflinePlayerBallSelector* view = _view.Get()) view->SetPlayerColor(colorIndex);
}

}  // namespace ballfall
