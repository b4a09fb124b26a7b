/*
 * Plays a whole game against the computer, from random board to final scores. StartGame builds
 * cells and portals, the board view calls back into InitPlayers, and from then on each drop runs
 * as a routine that ends in NextTurn, which finishes the game or hands the turn on. On the
 * computer's turn YZTurn has a ball picked, and another routine walks the selector there and drops
 * through the same StartFallBall as the human. _turnPlayer decides who is heard; views are held
 * weakly, as they can go with the board.
 */
#include "offline/offline_game_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "board/board_generator.h"
#include "board/grid_utils.h"
#include "engine/world.h"
#include "offline/opponent_search.h"
#include "rules/server_ball.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"

namespace ballfall {

namespace {
// Positions are Vec2 with the row in x and the column in y.
constexpr auto SelectorRow = static_cast<float>(BoardLayout::SelectorRow);
constexpr auto WaitingRow = static_cast<float>(BoardLayout::WaitingRow);
constexpr std::int32_t HumanIndex = 0;
constexpr std::int32_t ComputerIndex = 1;
}  // namespace

OfflineGameManager::OfflineGameManager() = default;
OfflineGameManager::~OfflineGameManager() = default;

std::shared_ptr<OfflinePlayerBallSelector> OfflineGameManager::BallSelector() const {
    return _playerBallSelector.lock();
}

void OfflineGameManager::StartGame(std::int32_t colorValue) {
    // Only from Idle: a second board must never be appended to the lists.
    if (IsRunning() || !_turnPlayers.empty()) return;
    // The value is later cast to RoomPlayerColor and indexes the ball templates, so anything
    // outside 0 to Red is refused before a board exists.
    if (colorValue < 0 || colorValue > static_cast<std::int32_t>(RoomPlayerColor::Red)) return;
    _colorVal = colorValue;
    CreateRandomRoom(BoardLayout::Width, BoardLayout::Height);
}

void OfflineGameManager::CreateRandomRoom(std::int32_t newWidth, std::int32_t newHeight) {
    _width = newWidth;
    _height = newHeight;
    BoardGenerator::CreateCells(engine::World::Current().Rng(), _width, _height, _grids);
    // The rules change the cells through the array, which reads the list.
    _gridInfos = GridArray::Over(_grids, _height, _width);
    CreateRandomPortals(BoardLayout::PortalCount);
}

void OfflineGameManager::CreateRandomPortals(std::int32_t portalCount) {
    BoardGenerator::CreatePortals(engine::World::Current().Rng(), _width, portalCount, _grids,
                                  _portalPositions);
    SyncCreateGrids();
}

void OfflineGameManager::SyncCreateGrids() {
    if (!gridSystem) return;
    // The players come in the callback, because their balls and the selector are instantiated
    // under the board view's element. Without a board view no players are made and no turn begins.
    gridSystem->CreateGrids(_width, _height, _gridInfos, [this] { InitPlayers(_colorVal); });
}

void OfflineGameManager::SyncGrids() {
    if (gridSystem) gridSystem->UpdateGrids(_gridInfos);
}

void OfflineGameManager::InitPlayers(std::int32_t colorValue) {
    CreateBallSelector();
    auto human = std::make_shared<OfflineGamePlayer>();
    human->color = static_cast<RoomPlayerColor>(colorValue);
    auto computer = std::make_shared<OfflineGamePlayer>();
    computer->color = GetRandomColor(human->color);
    // Human first, computer second: HumanIndex, ComputerIndex and the turn count modulo two all
    // rest on this order. Waiting is set explicitly because TurnPlayer starts as Moving, which
    // StartFallBall refuses.
    for (const auto& gamePlayer : {human, computer}) {
        _turnPlayers.push_back(
            TurnPlayer{gamePlayer, CreatePlayerBalls(gamePlayer->color), MoveStatus::Waiting});
    }
    _lastPlayers = Players();
    if (offlineGamePage) offlineGamePage->UpdatePlayerScoresText(_lastPlayers);
    // Called directly rather than through NextTurn, so the human opens with _turn still 0. If no
    // ball could be created for either player, the nested calls finish and reset the game at once,
    // hence the null check after it.
    SetTurnPlayer(_turnPlayers[HumanIndex]);
    if (_turnPlayer) SetBallSelectorColor(_turnPlayer->color);
    HideShowPlayerBalls();
}

void OfflineGameManager::CreateBallSelector() {
    if (!selectorTemplate || !gridSystem) return;
    engine::ui::Element& element =
        engine::ui::Instantiate(selectorTemplate, gridSystem->GetElement());
    _playerBallSelector = element.GetComponentWeak<OfflinePlayerBallSelector>();
    if (auto selector = _playerBallSelector.lock()) selector->SetPosses(Vec2(SelectorRow, 0.0f));
}

RoomPlayerColor OfflineGameManager::GetRandomColor(RoomPlayerColor excludedColor) {
    std::vector<RoomPlayerColor> colors;
    for (RoomPlayerColor color : {RoomPlayerColor::Purple, RoomPlayerColor::Yellow,
                                  RoomPlayerColor::Blue, RoomPlayerColor::Red}) {
        if (color != excludedColor) colors.push_back(color);
    }
    // Leaving out one of four colours leaves three, so Range, whose upper bound is exclusive,
    // draws index 0, 1 or 2 and the computer never shares the human's colour.
    const std::int32_t index =
        engine::World::Current().Rng().Range(0, static_cast<std::int32_t>(colors.size()));
    return colors[static_cast<std::size_t>(index)];
}

// Ball c is created over column c, and its place in the list stays its column: StartFallBall,
// SearchPosition and ComputerBall rely on that. Without a board view or a template for the colour
// the list is empty, which counts as having no ball left.
std::vector<std::weak_ptr<OfflinePlayerBall>> OfflineGameManager::CreatePlayerBalls(
    RoomPlayerColor color) {
    std::vector<std::weak_ptr<OfflinePlayerBall>> balls;
    const auto colorIndex = static_cast<std::size_t>(color);
    if (!gridSystem || colorIndex >= offlinePlayerBallTemplates.size()) return balls;
    for (std::int32_t c = 0; c < _width; ++c) {
        engine::ui::Element& element = engine::ui::Instantiate(
            offlinePlayerBallTemplates[colorIndex], gridSystem->GetElement());
        std::weak_ptr<OfflinePlayerBall> ball = element.GetComponentWeak<OfflinePlayerBall>();
        if (auto view = ball.lock()) view->SetPosses(Vec2(WaitingRow, static_cast<float>(c)));
        balls.push_back(std::move(ball));
    }
    return balls;
}

// A ball counts as available until isMoved is set, even one that LooksUsed. AvailableBalls leaves
// those out, so the cue can show fewer balls than the turn logic still goes by.
bool OfflineGameManager::HasAvailableBall(const TurnPlayer& player) const {
    return std::any_of(player.playerBalls.begin(), player.playerBalls.end(), [](const auto& weak) {
        auto ball = weak.lock();
        return ball && !ball->isMoved;
    });
}

// Gives the turn to this player or, when it has no ball, lets NextTurn pass it on. The two call
// each other, and the recursion ends because NextTurn finishes the game once nobody has a ball. A
// reset in there destroys the list newTurnPlayer refers into, so afterwards _turnPlayer is read
// instead.
void OfflineGameManager::SetTurnPlayer(TurnPlayer& newTurnPlayer) {
    if (HasAvailableBall(newTurnPlayer)) {
        _turnPlayer = newTurnPlayer.gamePlayer;
        if (_turnPlayer == _turnPlayers[ComputerIndex].gamePlayer) YZTurn();
    } else {
        NextTurn();
    }
    // The game may have ended and been reset during a nested turn change.
    if (!_turnPlayer) return;
    if (offlineGamePage) {
        offlineGamePage->UpdateCurrentPlayerText(std::string(ColorName(_turnPlayer->color)));
        std::vector<std::int32_t> ballsLeft;
        for (const TurnPlayer& player : _turnPlayers) ballsLeft.push_back(AvailableBalls(player));
        offlineGamePage->UpdateTurnCue(_turnPlayer == _turnPlayers[HumanIndex].gamePlayer,
                                       _turnPlayers[HumanIndex].gamePlayer->color, ballsLeft);
    }
}

std::int32_t OfflineGameManager::AvailableBalls(const TurnPlayer& player) const {
    return static_cast<std::int32_t>(
        std::count_if(player.playerBalls.begin(), player.playerBalls.end(), [](const auto& weak) {
            // As the player sees it: a waiting ball whose way is closed is not counted.
            auto ball = weak.lock();
            return ball && !ball->isMoved && !ball->LooksUsed();
        }));
}

void OfflineGameManager::NextTurn() {
    if (_turnPlayers.empty()) return;
    // A skipped player uses up a number too, so even turns stay the human's and odd ones the
    // computer's: turn 5 gives 5 % 2 = 1, ComputerIndex.
    ++_turn;
    if (offlineGamePage) offlineGamePage->UpdatePlayerScoresText(Players());
    TurnPlayer& next = _turnPlayers[static_cast<std::size_t>(_turn) % _turnPlayers.size()];
    std::vector<std::shared_ptr<OfflinePlayerBall>> balls;
    for (const auto& weak : next.playerBalls) {
        if (auto ball = weak.lock()) balls.push_back(std::move(ball));
    }
    ServerBall::CheckBallPossibleMoves(balls, _gridInfos);
    balls.clear();  // hold no view past this point
    // After a finish the player list is empty and next refers to nothing, so nothing below may
    // run.
    if (CheckGameFinish()) return;
    SetTurnPlayer(next);
    if (!_turnPlayer) return;
    SetBallSelectorColor(_turnPlayer->color);
    HideShowPlayerBalls();
}

void OfflineGameManager::HideShowPlayerBalls() {
    for (const TurnPlayer& player : _turnPlayers) {
        const bool active = player.gamePlayer == _turnPlayer;
        for (std::int32_t i = 0;
             i < _width && i < static_cast<std::int32_t>(player.playerBalls.size()); ++i) {
            if (auto ball = player.playerBalls[static_cast<std::size_t>(i)].lock())
                ball->SetActiveStatus(active);
        }
    }
}

void OfflineGameManager::MoveLeft() {
    if (_turnPlayers.empty()) return;
    if (auto selector = _playerBallSelector.lock())
        MoveBallSelector(_turnPlayers[HumanIndex].gamePlayer,
                         selector->GetPosses() + Vec2(0.0f, -1.0f));
}

void OfflineGameManager::MoveRight() {
    if (_turnPlayers.empty()) return;
    if (auto selector = _playerBallSelector.lock())
        MoveBallSelector(_turnPlayers[HumanIndex].gamePlayer,
                         selector->GetPosses() + Vec2(0.0f, 1.0f));
}

// A refused request leaves the selector where it is and reports nothing; MoveYZSelector finds out
// by comparing positions. Columns run from 0 to _width - 1.
void OfflineGameManager::MoveBallSelector(const std::shared_ptr<OfflineGamePlayer>& gamePlayer,
                                          Vec2 newPos) {
    if (newPos.y < 0.0f || !gamePlayer || gamePlayer != _turnPlayer ||
        newPos.y >= static_cast<float>(_width)) {
        return;
    }
    if (auto selector = _playerBallSelector.lock()) selector->SetPosses(newPos);
}

void OfflineGameManager::StartFallBall() {
    if (_turnPlayers.empty()) return;
    StartFallBall(_turnPlayers[HumanIndex].gamePlayer);
}

// The turn stays with the player while its ball falls, so being the turn player is not enough:
// moveStatus must be Waiting too, or a second press would drop another ball in the same turn.
void OfflineGameManager::StartFallBall(const std::shared_ptr<OfflineGamePlayer>& gamePlayer) {
    if (!gamePlayer || gamePlayer != _turnPlayer) return;
    auto player = std::find_if(_turnPlayers.begin(), _turnPlayers.end(),
                               [&](const TurnPlayer& p) { return p.gamePlayer == gamePlayer; });
    if (player == _turnPlayers.end() || player->moveStatus != MoveStatus::Waiting) return;
    auto selector = _playerBallSelector.lock();
    if (!selector) return;
    const std::int32_t column = Utils::ToVec2i(selector->GetPosses()).y;
    if (column < 0 || column >= static_cast<std::int32_t>(player->playerBalls.size())) return;
    selector.reset();
    auto ball = player->playerBalls[static_cast<std::size_t>(column)].lock();
    if (!ball || ball->isMoved) return;
    FallBall(*ball, *player);
}

void OfflineGameManager::FallBall(OfflinePlayerBall& ball, TurnPlayer& player) {
    if (ball.GetPosses().x > WaitingRow || !IsRunning()) return;
    // Both marks are set before the routine starts: Moving blocks a second drop, and isMoved takes
    // the ball out of the availability checks that NextTurn makes when the fall ends.
    player.moveStatus = MoveStatus::Moving;
    ball.isMoved = true;
    _routines.Start(ServerBall::MoveBallRoutine(
        ball, player, _gridInfos, _portalPositions, [this] { SyncGrids(); },
        [this] { NextTurn(); }));
}

bool OfflineGameManager::CheckGameFinish() {
    for (const TurnPlayer& player : _turnPlayers) {
        if (HasAvailableBall(player)) return false;
    }
    GameFinish();
    return true;
}

void OfflineGameManager::GameFinish() {
    OfflineGamePlayers players;
    for (const TurnPlayer& player : _turnPlayers) {
        // The final score moves to previousScore before the page is told: a score of 12 reaches it
        // as previousScore 12 and score 0. The shared pointers in _lastPlayers keep the players
        // alive through the reset.
        player.gamePlayer->previousScore = player.gamePlayer->score;
        players.push_back(player.gamePlayer);
    }
    for (const auto& player : players) player->score = 0;
    _lastPlayers = players;
    if (offlineGamePage) offlineGamePage->GameFinish(players);
    ResetGame();
}

// Clears the game but stops no routine, because a normal finish arrives here from inside the fall
// routine's own callback; AbandonGame stops them first. Views are removed while the lists that
// lead to them still exist.
void OfflineGameManager::ResetGame() {
    DropPendingSearch();
    // The page's own board view: resetting whichever view is current could
    // take the online board away.
    if (gridSystem) gridSystem->Reset();
    RemovePlayerBalls();
    RemoveBallSelector();
    // The array reads the cells of _grids, so it goes first; with no rows left IsRunning turns
    // false.
    _gridInfos = GridArray();
    _grids = GridList();
    _portalPositions = std::vector<Vec2>();
    _turnPlayer = nullptr;
    _turn = 0;
    _turnPlayers = std::vector<TurnPlayer>();
}

void OfflineGameManager::AbandonGame() {
    if (!IsRunning() && _turnPlayers.empty()) return;
    _routines.StopAll();
    ResetGame();
}

void OfflineGameManager::OnHidden() { AbandonGame(); }

void OfflineGameManager::RemovePlayerBalls() {
    for (const TurnPlayer& player : _turnPlayers) {
        for (const auto& weak : player.playerBalls) {
            if (auto ball = weak.lock()) ball->GetElement().Remove();
        }
    }
}

void OfflineGameManager::RemoveBallSelector() {
    if (auto selector = _playerBallSelector.lock()) selector->GetElement().Remove();
    _playerBallSelector.reset();
}

void OfflineGameManager::SetBallSelectorColor(RoomPlayerColor color) {
    if (auto selector = _playerBallSelector.lock())
        selector->SetPlayerColor(static_cast<std::int32_t>(color));
}

OfflineGamePlayers OfflineGameManager::Players() const {
    OfflineGamePlayers players;
    for (const TurnPlayer& player : _turnPlayers) players.push_back(player.gamePlayer);
    return players;
}

void OfflineGameManager::YZTurn() {
    TurnPlayer& computer = _turnPlayers[ComputerIndex];
    // RandomAvailableBall draws until it hits an unused ball, so without one it would never
    // return.
    if (!HasAvailableBall(computer)) return;
    // Hard falls through to a random ball when the position cannot be turned into a search board.
    if (_computerLevel == ComputerLevel::Hard) {
        if (const std::optional<SearchGame> game = SearchPosition()) {
            DropPendingSearch();
            auto job = std::make_shared<SearchJob>(*game, searchLimits);
            _pendingSearch = job;
            if (searchRunner)
                searchRunner(job);
            else
                _searchThreads.Start(job);
            _yzMoveRoutine = _routines.Start(AwaitSearch(std::move(job)));
            return;
        }
    }
    std::weak_ptr<OfflinePlayerBall> chosen =
        _computerLevel == ComputerLevel::Normal ? BestBallNow() : RandomAvailableBall();
    _yzMoveRoutine = _routines.Start(MoveYZSelector(std::move(chosen)));
}

std::weak_ptr<OfflinePlayerBall> OfflineGameManager::RandomAvailableBall() {
    const TurnPlayer& computer = _turnPlayers[ComputerIndex];
    const auto count = static_cast<std::int32_t>(computer.playerBalls.size());
    for (;;) {
        const std::int32_t index = engine::World::Current().Rng().Range(0, count);
        const auto& candidate = computer.playerBalls[static_cast<std::size_t>(index)];
        auto ball = candidate.lock();
        if (ball && !ball->isMoved) return candidate;
    }
}

std::weak_ptr<OfflinePlayerBall> OfflineGameManager::BestBallNow() {
    const std::optional<SearchGame> game = SearchPosition();
    if (!game) return RandomAvailableBall();
    const SearchGame::BallSet best = OpponentSearch::BestDropsNow(*game);
    std::vector<std::int32_t> columns;
    // Bit c stands for column c: a best of 0b10100 gives columns 2 and 4, and one of them is drawn
    // at even odds.
    for (std::int32_t c = 0; c < game->board.Columns(); ++c) {
        if ((best & (1u << c)) != 0) columns.push_back(c);
    }
    if (columns.empty()) return RandomAvailableBall();
    const std::int32_t pick =
        engine::World::Current().Rng().Range(0, static_cast<std::int32_t>(columns.size()));
    return ComputerBall(columns[static_cast<std::size_t>(pick)]);
}

// An empty result covers a column out of range, such as -1, and a ball already used; AwaitSearch
// then takes a random one.
std::weak_ptr<OfflinePlayerBall> OfflineGameManager::ComputerBall(std::int32_t column) {
    const TurnPlayer& computer = _turnPlayers[ComputerIndex];
    if (column < 0 || column >= static_cast<std::int32_t>(computer.playerBalls.size())) return {};
    const auto& candidate = computer.playerBalls[static_cast<std::size_t>(column)];
    auto ball = candidate.lock();
    if (!ball || ball->isMoved) return {};
    return candidate;
}

// The job is held by value so that it outlives the waits. Comparing it with _pendingSearch by
// identity keeps an answer from an earlier game out of a new one, whose job is another object.
engine::Routine OfflineGameManager::AwaitSearch(std::shared_ptr<SearchJob> job) {
    while (!job->Done()) co_await engine::NextFrame{};
    // A game abandoned or finished meanwhile has dropped this job.
    if (job != _pendingSearch) co_return;
    _pendingSearch.reset();
    std::weak_ptr<OfflinePlayerBall> chosen = ComputerBall(job->Result().column);
    if (chosen.expired()) chosen = RandomAvailableBall();
    _yzMoveRoutine = _routines.Start(MoveYZSelector(std::move(chosen)));
}

void OfflineGameManager::DropPendingSearch() {
    if (!_pendingSearch) return;
    _pendingSearch->Cancel();
    _pendingSearch.reset();
}

std::optional<SearchGame> OfflineGameManager::SearchPosition() const {
    if (!IsRunning() || _turnPlayers.size() != SearchGame::Players) return std::nullopt;
    std::optional<SearchBoard> board = SearchBoard::FromGrid(_gridInfos, _portalPositions);
    if (!board) return std::nullopt;
    SearchGame game;
    game.board = *board;
    for (std::size_t p = 0; p < _turnPlayers.size(); ++p) {
        const TurnPlayer& player = _turnPlayers[p];
        game.scores[p] = player.gamePlayer->score;
        // Ball c waits in column c, and a drop takes the ball of the selector's column.
        if (player.playerBalls.size() > static_cast<std::size_t>(board->Columns()))
            return std::nullopt;
        // One bit per column: with four balls of which number 2 is used, the set is 0b1011.
        for (std::size_t c = 0; c < player.playerBalls.size(); ++c) {
            auto ball = player.playerBalls[c].lock();
            if (ball && !ball->isMoved)
                game.available[p] = static_cast<SearchGame::BallSet>(game.available[p] | (1u << c));
        }
    }
    game.turn = _turn;
    return game;
}

engine::Routine OfflineGameManager::MoveYZSelector(
    std::weak_ptr<OfflinePlayerBall> selectedBallPos) {
    float ballColumn = 0.0f;
    float distance = 0.0f;
    {
        auto ball = selectedBallPos.lock();
        auto selector = _playerBallSelector.lock();
        if (!ball || !selector) co_return;
        ballColumn = ball->GetPosses().y;
        distance = selector->GetPosses().y - ballColumn;
    }
    // The direction is settled once: selector at 5 and ball at 2 give a distance of 3 and steps of
    // -1. At distance 0 the step is not used, as the first pass drops at once.
    const Vec2 step(0.0f, distance < 0.0f ? 1.0f : -1.0f);
    for (;;) {
        Vec2 before;
        {
            // Views are looked up afresh after every wait and never held across one.
            auto selector = _playerBallSelector.lock();
            // The game may have been reset during the wait, leaving no selector and no computer
            // entry to index.
            if (!selector || _turnPlayers.size() <= ComputerIndex) co_return;
            before = selector->GetPosses();
            // The tolerance is less than one column, so with the ball in column 2 the walk goes on
            // at 3 (distance 1) and drops at 2. It must end on the ball's own column, because
            // StartFallBall takes the column from the selector.
            if (std::fabs(before.y - ballColumn) <= OverBallDistance) {
                selector.reset();
                StartFallBall(_turnPlayers[ComputerIndex].gamePlayer);
                co_return;
            }
            MoveBallSelector(_turnPlayer, before + step);
            // A refused move would never reach the ball; give up instead of waiting forever.
            if (selector->GetPosses() == before) co_return;
        }
        co_await YZMoveSelectorTime;
    }
}

}  // namespace ballfall
