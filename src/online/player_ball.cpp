#include "online/player_ball.h"

#include <algorithm>

#include "board/grid_utils.h"
#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"
#include "engine/routines.h"
#include "engine/world.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/turn_manager.h"
#include "views/grid_system.h"

namespace ballfall {

void ApplyFallCells(const GridList& cells) {
    if (cells.empty()) return;
    if (GridSystem* board = GridSystem::Singleton()) board->UpdateCells(cells);
    OnlineGameView* view = OnlineGameView::Current();
    if (view != nullptr && view->cellsChanged) view->cellsChanged(cells);
}

void TakeTurnBalls(std::int32_t colorIndex) {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr || net->Client() == nullptr) return;
    const auto color = static_cast<RoomPlayerColor>(colorIndex);
    // A value that names no playable colour gives the turn to no ball.
    const std::string turnBalls = IsPlayableColor(color) ? PlayerBallTemplateName(color) : "";
    for (const auto& [id, object] : net->Client()->Objects().All()) {
        if (PlayerBall* ball = object->GetComponent<PlayerBall>())
            ball->activeStatus.Receive(!turnBalls.empty() && object->TemplateName() == turnBalls);
    }
}

bool IsOnCurrentBoard(std::int32_t row, std::int32_t column) {
    GridSystem* board = GridSystem::Singleton();
    return board != nullptr && board->GetGrid(row, column) != nullptr;
}

bool PlayerBall::ActiveInFullState() const {
    // A ball stands off the board (-1, -1) until its game starts, and nothing
    // makes it active before: its own value then, without a look-up (every
    // ball is spawned to both members before their ready reports).
    if (posses->x < 0.0f) return activeStatus.Get();
    const engine::MatchComponent* match = Match();
    const TurnManager* manager =
        match != nullptr ? TurnManager::StartedGame(match->GetMatchId()) : nullptr;
    return manager != nullptr ? manager->IsTurnBall(*this) : activeStatus.Get();
}

void PlayerBall::OnStartClient() {
    // Only a placed ball has a view by now; one still waiting to be placed
    // is decided when the game starts.
    if (View() != nullptr) SetObjectActiveStatus(activeStatus);
}

void PlayerBall::OnStopClient() {
    if (!_client) return;
    _client->playback.routines.StopAll();
    _client->view.Remove();
}

void PlayerBall::PlayFall(const FallCourse& course, float elapsed) {
    if (!IsClient()) return;
    FinishFall();
    if (!_client) _client = std::make_unique<ClientPart>(nullptr);
    Playback& playback = _client->playback;
    playback.frames = FallFrames(course);
    playback.next = 0;
    playback.startedAt = engine::World::Current().Time() - std::max(0.0, double{elapsed});
    // Its first step shows what is due now, inside this call: the drop's
    // first move is drawn in the frame that received it.
    playback.playing = playback.routines.Start(Play(this));
}

bool PlayerBall::IsFalling() const {
    return _client && _client->playback.next < _client->playback.frames.size();
}

engine::Routine PlayerBall::Play(PlayerBall* ball) {
    while (!ball->ShowDueFrames()) {
        const Playback& playback = ball->_client->playback;
        const double due = playback.startedAt + playback.frames[playback.next].at;
        const double wait = due - engine::World::Current().Time();
        co_await engine::WaitSeconds{static_cast<float>(std::max(wait, 0.0))};
    }
}

bool PlayerBall::ShowDueFrames() {
    if (!_client) return true;
    Playback& playback = _client->playback;
    // Frames due within a microsecond count as due (the clock counts in them).
    const double now = engine::World::Current().Time() + 1e-6;
    while (IsFalling() && playback.startedAt + playback.frames[playback.next].at <= now) {
        ShowFrame(playback.frames[playback.next++]);
    }
    return !IsFalling();
}

void PlayerBall::FinishFall() {
    if (!IsFalling()) return;
    Playback& playback = _client->playback;
    playback.playing.Stop();
    while (IsFalling()) ShowFrame(playback.frames[playback.next++]);
}

void PlayerBall::ShowFrame(const FallFrame& frame) {
    if (OfflinePlayerBall* view = ClientViewPart()) {
        const Vec2i cell = Utils::ToVec2i(frame.posses);
        // Re-placing the view in its own cell would restart its glide.
        if (!(Utils::ToVec2i(view->GetPosses()) == cell) && IsOnCurrentBoard(cell.x, cell.y))
            view->SetPosses(frame.posses);
        view->SetSize(frame.size);
        view->SetScore(frame.score);
    }
    ApplyFallCells(frame.cells);
}

OfflinePlayerBall* PlayerBall::ClientViewPart() {
    if (!IsClient() || !_client) return nullptr;
    const bool made = _client->view.Get() != nullptr;
    OfflinePlayerBall* view = _client->view.GetOrMake();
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
    FinishFall();
    const Vec2i cell = Utils::ToVec2i(newValue);
    if (!IsOnCurrentBoard(cell.x, cell.y)) return;
    // The view keeps the position too: it decides its visibility by the row.
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetPosses(newValue);
}

void PlayerBall::OnActiveChange(bool, bool newValue) { SetObjectActiveStatus(newValue); }

void PlayerBall::OnScoreChange(std::int32_t, std::int32_t newValue) {
    FinishFall();
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetScore(newValue);
}

void PlayerBall::OnMovedChange(bool, bool newValue) {
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetIsMoved(newValue);
}

void PlayerBall::OnSizeChange(Vec3, Vec3 newValue) {
    FinishFall();
    if (OfflinePlayerBall* view = ClientViewPart()) view->SetSize(newValue);
}

}  // namespace ballfall
