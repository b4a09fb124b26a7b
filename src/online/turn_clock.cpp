// The time limits of a running game, part of TurnManager: the turn clock
// that plays for a player who lets it run out, the deadline of the ready
// reports, and the pause of both while a dropped player's seat is held.
#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/world.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/online_limits.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/player_manager.h"
#include "online/seat_keeper.h"
#include "online/turn_manager.h"

namespace ballfall {

namespace {

std::int32_t WholeSeconds(double seconds) {
    return static_cast<std::int32_t>(std::ceil(std::max(0.0, seconds)));
}

}  // namespace

engine::Routine TurnManager::After(float seconds, TurnManager* manager,
                                   void (TurnManager::*action)()) {
    co_await engine::WaitSeconds{seconds};
    (manager->*action)();
}

void TurnManager::OnStartServer() {
    const OnlineLimits* limits = OnlineLimits::Current();
    if (limits == nullptr || limits->readySeconds <= 0.0) return;
    _readyClock = _routines.Start(
        After(static_cast<float>(limits->readySeconds), this, &TurnManager::ReadyTimedOut));
}

void TurnManager::ReadyTimedOut() {
    if (_started || _finished) return;
    // Players whose seat is held are left to their grace period; they
    // report when they are back.
    std::vector<engine::NetRef<RoomPlayer>> silent;
    for (const auto& record : turnPlayers) {
        GamePlayer* player = record->gamePlayer.Get();
        if (player == nullptr || record->isReady || IsAway(player)) continue;
        if (player->playerManager != nullptr && player->playerManager->roomPlayer != nullptr)
            silent.emplace_back(player->playerManager->roomPlayer);
    }
    OnlineLimits* limits = OnlineLimits::Current();
    for (const auto& roomPlayer : silent) {
        RoomPlayer* player = roomPlayer.Get();
        if (player == nullptr) continue;
        if (limits != nullptr) ++limits->counters.readyTimeouts;
        engine::Log::Info("Player {} sent no ready report within {:.0f} s: it departs.",
                          player->Object().GetNetId(), limits ? limits->readySeconds : 0.0);
        // The departure of a player who leaves: out of the room, its rival
        // wins the game.
        player->ServerDisconnect();
    }
}

bool TurnManager::IsAway(const GamePlayer* gamePlayer) const {
    return std::any_of(_away.begin(), _away.end(),
                       [&](const auto& away) { return away.Get() == gamePlayer; });
}

double TurnManager::TurnSecondsLeft() const {
    if (_clockPaused) return _clockLeft;
    if (!_turnClock.IsRunning()) return 0.0;
    return std::max(0.0, _clockDeadline - engine::World::Current().Time());
}

void TurnManager::StartTurnClock() {
    _turnClock.Stop();
    _clockPaused = false;
    const OnlineLimits* limits = OnlineLimits::Current();
    if (_finished || limits == nullptr || limits->turnSeconds <= 0.0) return;
    if (IsAway(turnPlayer.Get())) {
        _clockPaused = true;
        _clockLeft = limits->turnSeconds;
    } else {
        RunClock(limits->turnSeconds);
    }
    SendTurnClock();
}

void TurnManager::RunClock(double seconds) {
    _clockPaused = false;
    _clockDeadline = engine::World::Current().Time() + seconds;
    _turnClock =
        _routines.Start(After(static_cast<float>(seconds), this, &TurnManager::TurnClockRanOut));
}

void TurnManager::SendTurnClock(GamePlayer* only, const GamePlayer* except) {
    const std::int32_t left = WholeSeconds(TurnSecondsLeft());
    const bool running = !_clockPaused && _turnClock.IsRunning();
    for (auto& record : turnPlayers) {
        GamePlayer* player = record->gamePlayer.Get();
        if (player == nullptr || player == except || (only != nullptr && player != only)) continue;
        player->Send(&GamePlayer::TargetTurnClock, left, running);
    }
}

void TurnManager::TurnClockRanOut() {
    if (_finished) return;
    TurnPlayer* record = FindRecord(turnPlayer.Get());
    // A falling ball ends the turn by itself.
    if (record == nullptr || record->moveStatus != MoveStatus::Waiting) return;
    std::vector<std::size_t> droppable;
    for (std::size_t j = 0; j < std::min(record->playerBalls.size(), MaxBalls); ++j) {
        const PlayerBall* ball = record->playerBalls[j].Get();
        if (ball != nullptr && !ball->isMoved && ball->posses->x <= WaitingRow)
            droppable.push_back(j);
    }
    if (droppable.empty()) return;
    const std::size_t pick = droppable[static_cast<std::size_t>(
        engine::World::Current().Rng().Range(0, static_cast<std::int32_t>(droppable.size())))];
    if (OnlineLimits* limits = OnlineLimits::Current()) ++limits->counters.turnClocksRanOut;
    engine::Log::Info("Turn clock of player {} ran out: the server drops its ball {}.",
                      turnPlayer->Object().GetNetId(), pick);
    // As the computer opponent does: the selector goes over the ball, which drops.
    if (PlayerBallSelector* selector = ballSelector.Get())
        selector->posses = Vec2(SelectorRow, static_cast<float>(pick));
    FallBall(pick, *record->playerBalls[pick].Get(), *record);
}

void TurnManager::PlayerAway(GamePlayer* gamePlayer, double graceSeconds) {
    if (_finished || gamePlayer == nullptr || FindRecord(gamePlayer) == nullptr) return;
    if (!IsAway(gamePlayer)) _away.emplace_back(gamePlayer);
    if (gamePlayer == turnPlayer.Get() && _turnClock.IsRunning()) {
        _clockLeft = TurnSecondsLeft();
        _turnClock.Stop();
        _clockPaused = true;
        SendTurnClock();
    }
    for (auto& record : turnPlayers) {
        GamePlayer* other = record->gamePlayer.Get();
        if (other != nullptr && other != gamePlayer)
            other->Send(&GamePlayer::TargetRivalAway, WholeSeconds(graceSeconds));
    }
}

void TurnManager::PlayerBack(GamePlayer* gamePlayer) {
    std::erase_if(_away, [&](const auto& away) { return away.Get() == gamePlayer || !away; });
    if (_finished || gamePlayer == nullptr) return;
    for (auto& record : turnPlayers) {
        GamePlayer* other = record->gamePlayer.Get();
        if (other != nullptr && other != gamePlayer)
            other->Send(&GamePlayer::TargetRivalAway, std::int32_t{0});
    }
    if (gamePlayer == turnPlayer.Get() && _clockPaused) {
        RunClock(_clockLeft);
        // The returning player's client does not have its objects back yet:
        // it gets the clock with the rest of the game when it asks (Resync).
        SendTurnClock(nullptr, gamePlayer);
    }
}

void TurnManager::Resync(GamePlayer* gamePlayer) {
    if (_finished || gamePlayer == nullptr) return;
    TurnPlayer* record = FindRecord(gamePlayer);
    if (record == nullptr) return;
    if (!_started) {
        // Its board has been built from the room again.
        SetPlayerReadyStatus(gamePlayer, true);
        return;
    }
    SendTurnChange(gamePlayer);
    // A ball that falls now: its course from where the server has it.
    SendFall(gamePlayer);
    SendTurnClock(gamePlayer);
    SeatKeeper* keeper = SeatKeeper::Current();
    for (const auto& away : _away) {
        GamePlayer* other = away.Get();
        if (other == nullptr || other == gamePlayer || other->playerManager == nullptr) continue;
        const double left = keeper ? keeper->SecondsLeft(*other->playerManager) : 0.0;
        gamePlayer->Send(&GamePlayer::TargetRivalAway, WholeSeconds(left));
    }
}

}  // namespace ballfall
