#include "online/turn_manager.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "board/grid_utils.h"
#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/room.h"
#include "online/game_player.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "rules/server_ball.h"

namespace ballfall {

namespace {
void DestroyObject(engine::NetComponent* component) {
    if (component == nullptr) return;
    if (engine::NetworkManager* net = engine::NetworkManager::Current()) {
        net->Destroy(component->Object());
    }
}

// A world's started games by match: what a ball's spawn asks for its
// activeStatus (a returning member's client is sent the game's objects
// again). A game is entered at its start and taken out at its end, each
// once, without a search: a manager knows its place, and the last entry
// takes the place of one that goes. Only a spawn after the start looks a
// match up (seldom: a seat resumed), in one pass over entries that lie
// together.
struct StartedGames {
    struct Entry {
        engine::Guid match;
        TurnManager* manager;
    };
    std::vector<Entry> entries;
};

StartedGames* FindStartedGames() {
    engine::World* world = engine::World::TryCurrent();
    return world != nullptr ? world->FindService<StartedGames>() : nullptr;
}
}  // namespace

const TurnManager* TurnManager::StartedGame(const engine::Guid& matchId) {
    const StartedGames* games = FindStartedGames();
    if (games == nullptr) return nullptr;
    for (const StartedGames::Entry& entry : games->entries) {
        if (entry.match == matchId) return entry.manager;
    }
    return nullptr;
}

void TurnManager::ListStarted() {
    engine::World* world = engine::World::TryCurrent();
    if (world == nullptr || matchComponent == nullptr || _listedAt != NotListed) return;
    StartedGames* games = world->FindService<StartedGames>();
    if (games == nullptr) games = &world->EmplaceService<StartedGames>();
    _listedAt = static_cast<std::uint32_t>(games->entries.size());
    games->entries.push_back({matchComponent->GetMatchId(), this});
}

void TurnManager::UnlistStarted() {
    if (_listedAt == NotListed) return;
    const std::uint32_t at = std::exchange(_listedAt, NotListed);
    StartedGames* games = FindStartedGames();
    if (games == nullptr || at >= games->entries.size() || games->entries[at].manager != this)
        return;
    games->entries[at] = games->entries.back();
    games->entries.pop_back();
    if (at < games->entries.size()) games->entries[at].manager->_listedAt = at;
}

bool TurnManager::IsTurnBall(const PlayerBall& ball) const {
    const GamePlayer* current = turnPlayer.Get();
    if (current == nullptr) return false;
    for (const auto& record : turnPlayers) {
        if (record->gamePlayer.Get() != current) continue;
        // The balls a start puts in their waiting cells.
        const auto count =
            std::min(static_cast<std::size_t>(std::max(width, 0)), record->playerBalls.size());
        for (std::size_t j = 0; j < count; ++j) {
            if (record->playerBalls[j].Get() == &ball) return true;
        }
    }
    return false;
}

// A game that ends or stops being served has left the index already; this
// keeps an entry from outliving its manager in any case.
TurnManager::~TurnManager() { UnlistStarted(); }

void TurnManager::OnCreated() { matchComponent = GetComponent<engine::MatchComponent>(); }

void TurnManager::OnStopServer() {
    UnlistStarted();
    BringFallUpToDate();
    _routines.StopAll();
    _turnClock.Stop();
    _readyClock.Stop();
    _running.reset();
    _finished = true;
}

TurnManager::TurnPlayer* TurnManager::FindRecord(const GamePlayer* gamePlayer) {
    if (gamePlayer == nullptr) return nullptr;
    for (auto& record : turnPlayers) {
        if (record->gamePlayer.Get() == gamePlayer) return record.get();
    }
    return nullptr;
}

std::vector<PlayerBall*> TurnManager::LiveBalls(const TurnPlayer& record) {
    std::vector<PlayerBall*> balls;
    balls.reserve(record.playerBalls.size());
    for (const auto& ball : record.playerBalls) {
        if (PlayerBall* live = ball.Get()) balls.push_back(live);
    }
    return balls;
}

bool TurnManager::HasBallToDrop(const TurnPlayer& record) {
    // Asked for every player at every turn change: only unused balls are
    // looked at, and only whether they still exist.
    for (std::uint64_t left = record.unusedBalls; left != 0; left &= left - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(left));
        if (record.playerBalls[j].Get() != nullptr) return true;
    }
    return false;
}

void TurnManager::MarkStuckBalls(TurnPlayer& record) {
    // Before the start the balls stand off the board, where none is stuck.
    if (!_ballsPlaced) return;
    const std::size_t placed = std::min(
        {static_cast<std::size_t>(std::max(width, 0)), record.playerBalls.size(), MaxBalls});
    const std::uint64_t waiting =
        record.unusedBalls &
        (placed == MaxBalls ? ~std::uint64_t{0} : (std::uint64_t{1} << placed) - 1);
    // An unused ball has not moved since the start put it at (WaitingRow, j).
    const std::uint64_t stuck = ServerBall::StuckColumns(waiting, gridInfos);
    for (std::uint64_t left = stuck; left != 0; left &= left - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(left));
        record.unusedBalls &= ~(std::uint64_t{1} << j);
        if (PlayerBall* ball = record.playerBalls[j].Get()) ball->isMoved = true;
    }
}

void TurnManager::PrefetchBalls() const {
    // A turn change reads the board, and of the balls only each player's
    // first unused one (whether it still exists: HasBallToDrop), each first
    // a chain of misses: asked for together, their misses overlap. A ball
    // found stuck is read as well, seldom.
    for (const auto& record : turnPlayers) {
        if (record->unusedBalls == 0) continue;
        const auto j = static_cast<std::size_t>(std::countr_zero(record->unusedBalls));
        record->playerBalls[j].Prefetch();
    }
}

TurnManager::TurnPlayer& TurnManager::PlayerAtTurn() {
    const auto count = static_cast<std::int32_t>(turnPlayers.size());
    return *turnPlayers[static_cast<std::size_t>(turn % count)];
}

// ---- set-up -----------------------------------------------------------------

void TurnManager::AddPlayer(GamePlayer* newGamePlayer) {
    auto record = std::make_unique<TurnPlayer>();
    record->gamePlayer = newGamePlayer;
    turnPlayers.push_back(std::move(record));
}

void TurnManager::SetPlayerBalls(GamePlayer* cGamePlayer, std::vector<PlayerBall*> newPlayerBalls) {
    TurnPlayer* record = FindRecord(cGamePlayer);
    if (record == nullptr) return;
    record->playerBalls.assign(newPlayerBalls.begin(), newPlayerBalls.end());
    record->unusedBalls = 0;
    const std::size_t count = std::min(record->playerBalls.size(), MaxBalls);
    for (std::size_t j = 0; j < count; ++j) {
        const PlayerBall* ball = newPlayerBalls[j];
        if (ball != nullptr && !ball->isMoved) record->unusedBalls |= std::uint64_t{1} << j;
    }
}

void TurnManager::SetBallSelector(PlayerBallSelector* newBallSelector) {
    ballSelector = newBallSelector;
}

// ---- ready handshake and start ----------------------------------------------

void TurnManager::SetPlayerReadyStatus(GamePlayer* cGamePlayer, bool) {
    if (_finished) return;
    // The flag is not consulted: a report means the client's board is built.
    if (TurnPlayer* record = FindRecord(cGamePlayer)) record->isReady = true;
    CheckGameStart();
}

void TurnManager::CheckGameStart() {
    // A game starts once. A ready report after the start (a client may send
    // it at will) would otherwise put every ball back into the waiting row,
    // even one that is falling, and let it fall and score again.
    if (_started || turnPlayers.empty()) return;
    const bool allReady = std::all_of(turnPlayers.begin(), turnPlayers.end(),
                                      [](const auto& record) { return record->isReady; });
    if (allReady) GameStart();
}

void TurnManager::GameStart() {
    _started = true;
    ListStarted();
    PrefetchBalls();
    SetTurnPlayer(PlayerAtTurn());
    if (_finished) return;
    SendTurnChange();
    ResetBallSelectorPose();
    ResetPlayerBalls();
    StartTurnClock();
}

void TurnManager::SetTurnPlayer(TurnPlayer& newTurnPlayer) {
    if (!HasBallToDrop(newTurnPlayer)) {
        NextTurn();
        return;
    }
    turnPlayer = newTurnPlayer.gamePlayer;
}

void TurnManager::SendTurnChange(GamePlayer* only) {
    // The answers to the three questions come with it: the turn player's
    // colour and the players for the score line (their scores travel as
    // their fields, which reach the client before the call).
    const GamePlayer* current = turnPlayer.Get();
    if (current == nullptr) return;
    const auto colorIndex = static_cast<std::int32_t>(current->color.Get());
    // Written into each call at once: one list for every turn change of the
    // server's thread, so that none allocates.
    static thread_local std::vector<GamePlayer*> players;
    ListPlayers(players);
    for (auto& record : turnPlayers) {
        GamePlayer* player = record->gamePlayer.Get();
        if (player == nullptr || (only != nullptr && player != only)) continue;
        player->Send(&GamePlayer::TurnChange, colorIndex, players);
    }
}

void TurnManager::ResetBallSelectorPose() {
    if (PlayerBallSelector* selector = ballSelector.Get()) {
        selector->posses = Vec2(SelectorRow, 0.0f);
    }
}

void TurnManager::ResetPlayerBalls() {
    for (auto& record : turnPlayers) {
        const auto count =
            std::min(static_cast<std::size_t>(std::max(width, 0)), record->playerBalls.size());
        for (std::size_t j = 0; j < count; ++j) {
            if (PlayerBall* ball = record->playerBalls[j].Get()) {
                ball->posses = Vec2(WaitingRow, static_cast<float>(j));
            }
        }
    }
    _ballsPlaced = true;
}

// ---- turns ------------------------------------------------------------------

GamePlayer* TurnManager::GetTurnPlayer() const { return turnPlayer.Get(); }

void TurnManager::MoveBallSelector(GamePlayer* gamePlayer, Vec2 newPos) {
    if (_finished || gamePlayer == nullptr || gamePlayer != turnPlayer.Get()) return;
    if (newPos.x != SelectorRow) return;
    if (!(newPos.y >= 0.0f && newPos.y < static_cast<float>(width))) return;
    if (PlayerBallSelector* selector = ballSelector.Get()) selector->posses = newPos;
}

void TurnManager::StartFallBall(GamePlayer* cGamePlayer) {
    if (_finished || cGamePlayer == nullptr || cGamePlayer != turnPlayer.Get()) return;
    if (turnPlayers.empty()) return;
    // While the game runs the turn player's record is the one at the turn.
    TurnPlayer* record = &PlayerAtTurn();
    if (record->gamePlayer.Get() != cGamePlayer) record = FindRecord(cGamePlayer);
    if (record == nullptr || record->moveStatus != MoveStatus::Waiting) return;
    PlayerBallSelector* selector = ballSelector.Get();
    if (selector == nullptr || !room) return;
    const std::int32_t column = Utils::ToVec2i(selector->posses).y;
    // The selector's column is checked on every move; a ball list shorter
    // than the board must still not be read past its end.
    if (column < 0 ||
        static_cast<std::size_t>(column) >= std::min(record->playerBalls.size(), MaxBalls))
        return;
    PlayerBall* ball = record->playerBalls[static_cast<std::size_t>(column)].Get();
    if (ball == nullptr || ball->isMoved) return;
    FallBall(static_cast<std::size_t>(column), *ball, *record);
}

void TurnManager::FallBall(std::size_t column, PlayerBall& ball, TurnPlayer& player) {
    if (ball.posses->x > WaitingRow) return;
    GamePlayer* gamePlayer = player.gamePlayer.Get();
    if (gamePlayer == nullptr) return;
    player.moveStatus = MoveStatus::Moving;
    ball.isMoved = true;
    if (column < MaxBalls) player.unusedBalls &= ~(std::uint64_t{1} << column);
    auto fall = std::make_unique<RunningFall>();
    fall->ball = &ball;
    fall->moving = {ball.posses, ball.score, ball.size};
    fall->points.score = gamePlayer->score;
    fall->course = WorkOutFallCourse(gridInfos, room->portalPositions, ball.posses, ball.score);
    fall->startedAt = engine::World::Current().Time();
    _running = std::move(fall);
    // The whole course goes out now, in the step of the drop, after the ball's
    // isMoved: no field of the ball changes again until it rests.
    SendFall();
    RunningFall& running = *_running;
    TurnPlayer* record = &player;
    _fall = _routines.Start(
        running.Follow(gridInfos, room->portalPositions, [this, record] { FallRests(*record); }));
}

void TurnManager::FallRests(TurnPlayer& player) {
    // The routine touches nothing after this call; its copy of the ball may go.
    const std::unique_ptr<RunningFall> fall = std::move(_running);
    player.moveStatus = MoveStatus::Waiting;
    if (fall) {
        if (PlayerBall* ball = fall->ball.Get()) {
            ball->posses = fall->moving.posses;
            ball->score = fall->moving.score;
            ball->size = fall->moving.size;
        }
        if (GamePlayer* gamePlayer = player.gamePlayer.Get())
            gamePlayer->score = fall->points.score;
    }
    NextTurn();
}

const RunningFall* TurnManager::Falling() {
    BringFallUpToDate();
    return _running.get();
}

void TurnManager::BringFallUpToDate() {
    if (_running) _running->CatchUp(_fall);
}

void TurnManager::SendFall(GamePlayer* only) {
    if (!_running) return;
    PlayerBall* ball = _running->ball.Get();
    if (ball == nullptr) return;
    const auto elapsed = static_cast<float>(engine::World::Current().Time() - _running->startedAt);
    for (auto& record : turnPlayers) {
        GamePlayer* player = record->gamePlayer.Get();
        if (player == nullptr || (only != nullptr && player != only)) continue;
        player->Send(&GamePlayer::TargetBallFall, ball, elapsed, _running->course);
    }
}

void TurnManager::NextTurn() {
    if (_finished || turnPlayers.empty()) return;
    ++turn;
    PrefetchBalls();
    TurnPlayer& candidate = PlayerAtTurn();
    MarkStuckBalls(candidate);
    if (CheckGameFinish()) return;
    SetTurnPlayer(candidate);
    // The game may have ended in a nested hand-over; then nothing is left to announce.
    if (_finished) return;
    SendTurnChange();
    StartTurnClock();
}

bool TurnManager::CheckGameFinish() {
    for (auto& record : turnPlayers) {
        if (HasBallToDrop(*record)) return false;
    }
    GameFinish();
    return true;
}

// ---- the end ----------------------------------------------------------------

void TurnManager::GameFinish() {
    if (_finished) return;
    _finished = true;
    if (room) room->roomStatus = RoomStatus::Finished;
    std::vector<GamePlayer*> players;
    for (auto& record : turnPlayers) {
        if (GamePlayer* player = record->gamePlayer.Get()) {
            player->previousScore = player->score.Get();
            players.push_back(player);
        }
    }
    LogFinish(players);
    for (auto& record : turnPlayers) {
        if (GamePlayer* player = record->gamePlayer.Get()) {
            player->score = 0;
            player->Send(&GamePlayer::GameFinish, players);
        }
    }
    ClearTurnManager();
    if (onGameFinished) std::exchange(onGameFinished, {})();
}

void TurnManager::LogFinish(const std::vector<GamePlayer*>& players) const {
    if (engine::ServerStats* stats = engine::CurrentServerStats()) ++stats->gamesFinished;
    fmt::memory_buffer line;  // on the stack: no string per game
    for (const GamePlayer* player : players) {
        if (line.size() != 0) line.append(std::string_view(", "));
        fmt::format_to(std::back_inserter(line), "{} {}", ColorName(player->color.Get()),
                       player->previousScore.Get());
    }
    const std::string_view scores(line.data(), line.size());
    const std::string_view id = room ? std::string_view(room->matchId) : std::string_view();
    engine::Log::Event("game.finished", {{"room", id}, {"scores", scores}},
                       "Game in room {} finished: {}.", id, scores);
}

void TurnManager::ClearTurnManager() {
    // The fall ends with its owner; stopping it now keeps it from touching
    // the objects that are about to go while the step runs on. The board
    // stays as the fall had it at this moment.
    UnlistStarted();
    BringFallUpToDate();
    _routines.StopAll();
    _turnClock.Stop();
    _readyClock.Stop();
    _running.reset();
    DestroyObject(ballSelector.Get());
    for (auto& record : turnPlayers) {
        for (PlayerBall* ball : LiveBalls(*record)) DestroyObject(ball);
    }
    DestroyObject(this);
}

void TurnManager::RemovePlayer(GamePlayer* leftGamePlayer) {
    if (_finished) return;
    auto left = std::find_if(turnPlayers.begin(), turnPlayers.end(), [&](const auto& record) {
        GamePlayer* player = record->gamePlayer.Get();
        return player == nullptr || player == leftGamePlayer;
    });
    if (left != turnPlayers.end()) {
        if (GamePlayer* leaver = (*left)->gamePlayer.Get()) {
            leaver->previousScore = leaver->score.Get();
            leaver->score = 0;
        }
        for (PlayerBall* ball : LiveBalls(**left)) DestroyObject(ball);
        // A fall of the leaving player must not run on past its record; the
        // board stays as the fall had it at this moment.
        BringFallUpToDate();
        _routines.StopAll();
        _running.reset();
        turnPlayers.erase(left);
    }
    for (auto& record : turnPlayers) {
        if (GamePlayer* player = record->gamePlayer.Get()) player->score = LeftGameScore;
    }
    GameFinish();
}

std::vector<GamePlayer*> TurnManager::GetPlayerScores() const {
    std::vector<GamePlayer*> players;
    ListPlayers(players);
    return players;
}

void TurnManager::ListPlayers(std::vector<GamePlayer*>& players) const {
    players.clear();
    players.reserve(turnPlayers.size());
    for (const auto& record : turnPlayers) {
        if (GamePlayer* player = record->gamePlayer.Get()) players.push_back(player);
    }
}

}  // namespace ballfall
