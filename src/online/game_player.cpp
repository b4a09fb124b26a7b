/*
 * Carries a player's requests to the server and brings the server's news back to that player's
 * screen. A forwarding method sends a command; on the server the command goes through RunningGame
 * to find the turn manager, which either receives the request along with `this` or supplies an
 * answer sent back as a target call. Target calls look up the game page, board or selector at the
 * moment they run, so a client that lacks one skips that part. TurnChange bundles the separate
 * turn updates by calling the other target handlers directly, as it already runs on the client.
 */
#include "online/game_player.h"

#include <algorithm>

#include "board/grid_utils.h"
#include "engine/log.h"
#include "online/online_game_view.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/player_manager.h"
#include "online/turn_manager.h"
#include "views/grid_system.h"

namespace ballfall {

namespace {

// A list of references may name objects this client does not know (they read
// as none); only the known ones are passed on.
std::vector<GamePlayer*> Known(const std::vector<GamePlayer*>& gamePlayers) {
    // Order is kept but positions may shift: {A, null, B} becomes {A, B}, so an index into the
    // result is not a turn index.
    std::vector<GamePlayer*> known;
    known.reserve(gamePlayers.size());
    for (GamePlayer* player : gamePlayers) {
        if (player != nullptr) known.push_back(player);
    }
    return known;
}

}  // namespace

void GamePlayer::OnCreated() { playerManager = GetComponent<PlayerManager>(); }

void GamePlayer::OnStopServer() {
    // RunningGame gives null for a finished game, so a player who leaves after the end triggers no
    // RemovePlayer.
    if (TurnManager* manager = RunningGame()) manager->RemovePlayer(this);
}

const engine::CallTable* GamePlayer::RemoteCalls() const {
    // Static, so it is built on the first call and shared by every GamePlayer; the returned
    // pointer stays valid. Entries hold member functions, not an object.
    static const engine::CallTable table(
        "GamePlayer",
        {
            engine::Command("CmdSetCurrentPlayerText", &GamePlayer::CmdSetCurrentPlayerText),
            engine::Command("CmdSetPlayerScoresText", &GamePlayer::CmdSetPlayerScoresText),
            engine::Command("CmdSetPlayerColor", &GamePlayer::CmdSetPlayerColor),
            engine::Command("CmdMoveSelector", &GamePlayer::CmdMoveSelector),
            engine::Command("CmdSetPlayerStatus", &GamePlayer::CmdSetPlayerStatus),
            engine::Command("CmdFallBall", &GamePlayer::CmdFallBall),
            engine::TargetCall("TurnChange", &GamePlayer::TurnChange),
            engine::TargetCall("TargetUpdateCurrentPlayerText",
                               &GamePlayer::TargetUpdateCurrentPlayerText),
            engine::TargetCall("TargetSetPlayerScoresText", &GamePlayer::TargetSetPlayerScoresText),
            engine::TargetCall("TargetSetPlayerColor", &GamePlayer::TargetSetPlayerColor),
            engine::TargetCall("SyncGrids", &GamePlayer::SyncGrids),
            engine::TargetCall("GameFinish", &GamePlayer::GameFinish),
            engine::TargetCall("TargetTurnClock", &GamePlayer::TargetTurnClock),
            engine::TargetCall("TargetRivalAway", &GamePlayer::TargetRivalAway),
            engine::TargetCall("TargetBallFall", &GamePlayer::TargetBallFall),
        });
    return &table;
}

// The gate the commands pass through: a reference that reads as none and a finished game both come
// out as null, so callers need a single check.
TurnManager* GamePlayer::RunningGame() const {
    TurnManager* manager = turnManager.Get();
    return manager != nullptr && !manager->IsFinished() ? manager : nullptr;
}

// Null has two causes here: no running game, or a running one whose turn player is not set.
GamePlayer* GamePlayer::CurrentTurnPlayer() const {
    TurnManager* manager = RunningGame();
    return manager != nullptr ? manager->GetTurnPlayer() : nullptr;
}

// ---- forwarding -------------------------------------------------------------

void GamePlayer::MoveSelector(std::int32_t i, std::int32_t j) {
    Send(&GamePlayer::CmdMoveSelector, i, j);
}
void GamePlayer::SetPlayerStatus(bool status) { Send(&GamePlayer::CmdSetPlayerStatus, status); }
void GamePlayer::FallBall() { Send(&GamePlayer::CmdFallBall); }
void GamePlayer::SetCurrentPlayerText() { Send(&GamePlayer::CmdSetCurrentPlayerText); }
void GamePlayer::SetPlayerScoresText() { Send(&GamePlayer::CmdSetPlayerScoresText); }
void GamePlayer::SetPlayerColor() { Send(&GamePlayer::CmdSetPlayerColor); }

// ---- commands ---------------------------------------------------------------

void GamePlayer::CmdSetCurrentPlayerText() {
    if (GamePlayer* current = CurrentTurnPlayer()) {
        // The colour is the turn player's, but the answer goes out through this object, so it
        // reaches the client that asked.
        Send(&GamePlayer::TargetUpdateCurrentPlayerText, std::string(ColorName(current->color)));
    }
}

void GamePlayer::CmdSetPlayerScoresText() {
    // Answered like the other two questions: only while a turn player is set.
    if (CurrentTurnPlayer() == nullptr) return;
    // RunningGame needs no null check here, because a non-null turn player was just obtained
    // through it.
    Send(&GamePlayer::TargetSetPlayerScoresText, RunningGame()->GetPlayerScores());
}

void GamePlayer::CmdSetPlayerColor() {
    if (GamePlayer* current = CurrentTurnPlayer()) {
        // The colour travels as a plain number.
        Send(&GamePlayer::TargetSetPlayerColor, static_cast<std::int32_t>(current->color.Get()));
    }
}

void GamePlayer::CmdMoveSelector(std::int32_t i, std::int32_t j) {
    if (TurnManager* manager = RunningGame()) {
        // The cell indices become the x and y of a Vec2, so i = 2, j = 3 arrives as (2, 3). `this`
        // tells the manager which player asked.
        manager->MoveBallSelector(this, Vec2(static_cast<float>(i), static_cast<float>(j)));
    }
}

void GamePlayer::CmdSetPlayerStatus(bool status) {
    if (TurnManager* manager = RunningGame()) manager->SetPlayerReadyStatus(this, status);
}

void GamePlayer::CmdFallBall() {
    if (TurnManager* manager = RunningGame()) manager->StartFallBall(this);
}

// ---- target calls -----------------------------------------------------------

void GamePlayer::TurnChange(std::int32_t colorIndex, const std::vector<GamePlayer*>& gamePlayers) {
    // The balls' activeStatus comes with the turn (the server sends no delta of it).
    TakeTurnBalls(colorIndex);
    TargetSetPlayerColor(colorIndex);
    // The number is checked before it is cast for ColorName. None itself passes and its name is
    // written; a negative or larger value leaves the label as it was, while the selector still
    // receives the number.
    if (colorIndex >= 0 && colorIndex <= static_cast<std::int32_t>(RoomPlayerColor::None)) {
        TargetUpdateCurrentPlayerText(
            std::string(ColorName(static_cast<RoomPlayerColor>(colorIndex))));
    }
    TargetSetPlayerScoresText(gamePlayers);
}

void GamePlayer::TargetUpdateCurrentPlayerText(const std::string& text) {
    OnlineGameView* view = OnlineGameView::Current();
    // The hook is tested as well as the view, since calling an empty std::function throws.
    if (view != nullptr && view->updateCurrentPlayerText) view->updateCurrentPlayerText(text);
}

void GamePlayer::TargetSetPlayerScoresText(const std::vector<GamePlayer*>& gamePlayers) {
    OnlineGameView* view = OnlineGameView::Current();
    if (view != nullptr && view->updatePlayerScoresText) {
        view->updatePlayerScoresText(Known(gamePlayers));
    }
}

void GamePlayer::TargetSetPlayerColor(std::int32_t colorIndex) {
    if (PlayerBallSelector* selector = PlayerBallSelector::Singleton()) {
        selector->SetPlayerColor(colorIndex);
    }
}

void GamePlayer::SyncGrids(std::int32_t width, std::int32_t height, const GridList& grids) {
    // Width, height and list must agree before the list is reshaped; otherwise neither the board
    // nor the page changes.
    if (!GridUtils::IsWholeBoard(width, height, grids)) return;
    if (GridSystem* board = GridSystem::Singleton()) {
        board->UpdateGrids(GridUtils::ToGridDimension(grids, width, height));
    }
    OnlineGameView* view = OnlineGameView::Current();
    // Runs after the board update, so a hook that reads the board finds the new cells. It gets the
    // flat list, not the reshaped grid.
    if (view != nullptr && view->syncGrids) view->syncGrids(width, height, grids);
}

void GamePlayer::TargetBallFall(PlayerBall* ball, float elapsed, const FallCourse& course) {
    if (ball != nullptr) {
        // The ball applies the course's cell changes itself as its frames come due. With elapsed =
        // 1.5, the start is set 1.5 seconds back and frames timed up to 1.5 show at once.
        ball->PlayFall(course, elapsed);
        // Leaving here keeps the cell changes from being applied a second time by the loop below.
        return;
    }
    // A ball this client does not know: the board still changes as the fall leaves it.
    for (const FallMove& move : course) ApplyFallCells(move.cells);
}

void GamePlayer::GameFinish(const std::vector<GamePlayer*>& gamePlayers) {
    OnlineGameView* view = OnlineGameView::Current();
    if (view != nullptr && view->gameFinish) view->gameFinish(Known(gamePlayers));
    // Reset comes after the hook, so the page can still read the final board while it shows the
    // result. It happens even without a page.
    if (GridSystem* board = GridSystem::Singleton()) board->Reset();
}

void GamePlayer::TargetTurnClock(std::int32_t secondsLeft, bool running) {
    OnlineGameView* view = OnlineGameView::Current();
    // A negative count is shown as 0.
    if (view != nullptr && view->turnClock) view->turnClock(std::max(0, secondsLeft), running);
}

void GamePlayer::TargetRivalAway(std::int32_t secondsLeft) {
    OnlineGameView* view = OnlineGameView::Current();
    // Zero also means the rival is back, so a negative count clamped here reads as a return.
    if (view != nullptr && view->rivalAway) view->rivalAway(std::max(0, secondsLeft));
}

}  // namespace ballfall
