/*
 * Shows the selector's position on clients and lets local moves run ahead of the server. A change
 * of `posses` enters through OnPoseChange and a local move through Predict; what they show goes
 * through ShowAt, which skips cells off the current board and makes the view on first need.
 * `_predicted` holds unconfirmed moves, oldest first, and while it has entries its last one is the
 * position ShownPosses reports instead of `posses`.
 */
#include "online/player_ball_selector.h"

#include <algorithm>

#include "board/grid_utils.h"
#include "engine/world.h"
#include "online/player_ball.h"

namespace ballfall {

PlayerBallSelector::~PlayerBallSelector() {
    // TryCurrent, since a destructor can run when no world is current.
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
    // A colour set before the view existed is applied once here; later colours reach the view
    // through SetPlayerColor.
    if (view != nullptr && !made && _colorIndex) view->SetPlayerColor(*_colorIndex);
    return view;
}

void PlayerBallSelector::SetParent(std::int32_t i, std::int32_t j) {
    if (!IsOnCurrentBoard(i, j)) return;
    if (OfflinePlayerBallSelector* view = ClientViewPart()) view->SetParent(i, j);
}

void PlayerBallSelector::ShowAt(Vec2 position) {
    const Vec2i cell = Utils::ToVec2i(position);
    if (!IsOnCurrentBoard(cell.x, cell.y)) return;
    if (OfflinePlayerBallSelector* view = ClientViewPart()) view->SetPosses(position);
}

void PlayerBallSelector::OnPoseChange(Vec2, Vec2 newValue) {
    // The search takes the oldest match. With A, B, C predicted and B arriving, A and B are erased
    // and the view stays at C; with A, B, A predicted and A arriving, only the first A goes.
    auto confirmed = std::find_if(_predicted.begin(), _predicted.end(),
                                  [&](const Prediction& p) { return p.position == newValue; });
    if (confirmed != _predicted.end()) {
        // Confirmed: the view is already there or at a newer prediction.
        _predicted.erase(_predicted.begin(), confirmed + 1);
        if (!_predicted.empty()) return;
    } else {
        _predicted.clear();
    }
    ShowAt(newValue);
}

void PlayerBallSelector::Predict(Vec2 position) {
    if (!IsClient()) return;
    _predicted.push_back({position, engine::World::Current().Time()});
    ShowAt(position);
}

void PlayerBallSelector::ExpirePredictions() {
    if (_predicted.empty()) return;
    const double now = engine::World::Current().Time();
    // Predictions are appended in time order, so the front is the oldest. Once it times out, the
    // newer ones go with it.
    if (now - _predicted.front().madeAt < PredictionTimeoutSeconds) return;
    DropPredictions();
}

void PlayerBallSelector::DropPredictions() {
    if (_predicted.empty()) return;
    _predicted.clear();
    ShowAt(posses);
}

Vec2 PlayerBallSelector::ShownPosses() const {
    return _predicted.empty() ? posses.Get() : _predicted.back().position;
}

void PlayerBallSelector::SetPlayerColor(std::int32_t colorIndex) {
    // A new turn: what was predicted in the last one is settled.
    if (_colorIndex != colorIndex) DropPredictions();
    _colorIndex = colorIndex;
    // Get rather than ClientViewPart: a colour alone does not make a view.
    if (OfflinePlayerBallSelector* view = _view.Get()) view->SetPlayerColor(colorIndex);
}

}  // namespace ballfall
