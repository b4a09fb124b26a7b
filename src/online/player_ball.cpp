#include "online/player_ball.h"

#include "board/grid_utils.h"
#include "views/grid_system.h"

namespace ballfall {

bool IsOnCurrentBoard(std::int32_t row, std::int32_t column) {
    GridSystem* board = GridSystem::Singleton();
    return board != nullptr && board->GetGrid(row, column) != nullptr;
}

void PlayerBall::OnCreated() { matchComponent = GetComponent<engine::MatchComponent>(); }

void PlayerBall::OnStartClient() {
    // Only a placed ball has a view by now; one still waiting to be placed
    // is decided when the game starts.
    if (_view.Get() != nullptr) SetObjectActiveStatus(activeStatus);
}

void PlayerBall::OnStopClient() { _view.Remove(); }

OfflinePlayerBall* PlayerBall::ClientViewPart() {
    if (!IsClient()) return nullptr;
    const bool made = _view.Get() != nullptr;
    OfflinePlayerBall* view = _view.GetOrMake();
    // A new view starts hidden, showing the ball's score.
    if (view != nullptr && !made) {
        view->SetActiveStatus(false);
        view->SetScore(score);
        view->SetIsMoved(isMoved);
    }
    return view;
}

void PlayerBall::SetParent(std::int32_t i, std::int32_t j) {
    if (!IsOnCurrentBoard(i, j)) return;
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetParent(i, j);
}

void PlayerBall::SetObjectActiveStatus(bool value) {
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetActiveStatus(value);
}

void PlayerBall::OnPoseChange(Vec2, Vec2 newValue) {
    const Vec2i cell = Utils::ToVec2i(newValue);
    if (!IsOnCurrentBoard(cell.x, cell.y)) return;
    // The view keeps the position too: it decides its visibility by the row.
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetPosses(newValue);
}

void PlayerBall::OnActiveChange(bool, bool newValue) { SetObjectActiveStatus(newValue); }

void PlayerBall::OnScoreChange(std::int32_t, std::int32_t newValue) {
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetScore(newValue);
}

void PlayerBall::OnMovedChange(bool, bool newValue) {
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetIsMoved(newValue);
}

void PlayerBall::OnSizeChange(Vec3, Vec3 newValue) {
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetSize(newValue);
}

}  // namespace ballfall
