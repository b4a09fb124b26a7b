#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "board/board_layout.h"
#include "board/grid_info.h"
#include "board/move_status.h"
#include "engine/net/net_object.h"
#include "engine/routines.h"
#include "online/running_fall.h"

namespace ballfall {

class GamePlayer;
class PlayerBall;
class PlayerBallSelector;
struct Room;

// The server's controller of one running online game, a networked object
// spawned by the match maker with the room's match identifier (its client
// copies do nothing). It holds the room's players in turn order with their
// balls, the room's selector and board, and runs the game: the ready
// handshake, the start, turns (selector moves, drops, the fall sequence, the
// stuck-ball check, the hand-over), the end and the removal of the game's
// objects. Clients learn of it only through the game players' target calls
// and the balls' and selector's replicated fields.
//
// Set-up, all in one server step before any ready report: spawn it and set
// its match identifier; set `height`, `width`, `gridInfos` (sharing the
// room's cells) and `room`; store the spawned selector in `ballSelector`;
// then per member in member order `AddPlayer`, `SetPlayerBalls` and the game
// player's `turnManager`.
//
// Once the game has finished every operation does nothing: its objects are
// being destroyed (at the end of the server step).
class TurnManager : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "TurnManager";
    // The score of every player still in the game when another one leaves.
    static constexpr std::int32_t LeftGameScore = 1500;
    static constexpr auto SelectorRow = static_cast<float>(BoardLayout::SelectorRow);
    static constexpr auto WaitingRow = static_cast<float>(BoardLayout::WaitingRow);

    using MoveStatus = ballfall::MoveStatus;

    // A player's balls past this many are never dropped (the board has
    // BoardLayout::Width columns).
    static constexpr std::size_t MaxBalls = 64;

    // One player of the game, in turn order.
    struct TurnPlayer {
        engine::NetRef<GamePlayer> gamePlayer;
        // One per column: the ball at index j starts in column j. A ball
        // destroyed by anyone else reads as none and counts as used.
        std::vector<engine::NetRef<PlayerBall>> playerBalls;
        // Bit j: ball j has not been used (its isMoved is false). Kept with
        // every isMoved the manager sets, so that a turn change finds the
        // balls left without reading them.
        std::uint64_t unusedBalls = 0;
        bool isReady = false;
        MoveStatus moveStatus = MoveStatus::Waiting;
    };

    engine::MatchComponent* matchComponent = nullptr;
    // Records are held by pointer so that a running fall keeps its record
    // while another one is removed.
    std::vector<std::unique_ptr<TurnPlayer>> turnPlayers;
    engine::NetRef<PlayerBallSelector> ballSelector;
    std::int32_t turn = 0;
    engine::NetRef<GamePlayer> turnPlayer;
    std::int32_t height = 0;
    std::int32_t width = 0;
    GridArray gridInfos;
    std::shared_ptr<Room> room;
    // Runs once when the game ends (after every player got GameFinish): the
    // match maker's hook that takes the finished room out of its registry.
    std::function<void()> onGameFinished;

    TurnManager() = default;
    ~TurnManager() override;
    TurnManager(const TurnManager&) = delete;
    TurnManager& operator=(const TurnManager&) = delete;

    void OnCreated() override;
    // Starts the ready deadline (when the server has OnlineLimits).
    void OnStartServer() override;
    void OnStopServer() override;

    // Set-up by the match maker.
    void AddPlayer(GamePlayer* newGamePlayer);
    void SetPlayerBalls(GamePlayer* cGamePlayer, std::vector<PlayerBall*> newPlayerBalls);
    void SetBallSelector(PlayerBallSelector* newBallSelector);

    // Called by the game players' commands.
    void SetPlayerReadyStatus(GamePlayer* cGamePlayer, bool value);
    // Taken only from the turn player, on the selector row and a column of
    // the board (the selector is drawn in the row it holds).
    void MoveBallSelector(GamePlayer* gamePlayer, Vec2 newPos);
    void StartFallBall(GamePlayer* cGamePlayer);
    [[nodiscard]] GamePlayer* GetTurnPlayer() const;
    [[nodiscard]] std::vector<GamePlayer*> GetPlayerScores() const;

    // A member left or lost its connection while the game runs: the game ends
    // at once, LeftGameScore for everyone still in it. The leaver's running
    // score is closed like any finished game's (previousScore, then 0), so
    // that nothing of it carries into its next game.
    void RemovePlayer(GamePlayer* leftGamePlayer);

    // A player's connection dropped and its seat is held for `graceSeconds`:
    // the others are told; its turn clock waits.
    void PlayerAway(GamePlayer* gamePlayer, double graceSeconds);
    // The held player has its seat back: the others are told; its turn
    // clock goes on with the time it had left.
    void PlayerBack(GamePlayer* gamePlayer);
    // The returned player's client has its objects again: it gets the turn,
    // the turn clock and any other player's absence anew (before the start:
    // its report that its board is built).
    void Resync(GamePlayer* gamePlayer);
    [[nodiscard]] bool IsAway(const GamePlayer* gamePlayer) const;
    // Seconds left on the turn clock (paused or running); 0 without one.
    [[nodiscard]] double TurnSecondsLeft() const;

    // True once the game has ended (its objects are being destroyed).
    [[nodiscard]] bool IsFinished() const { return _finished; }
    // The fall under way (the ball where the server has it, brought up to
    // now), or null.
    [[nodiscard]] const RunningFall* Falling();
    // The board and the falling ball as the fall has them now: before the
    // board is read or sent while a ball falls.
    void BringFallUpToDate();

    // Whether `ball` is one of the turn player's balls: the activeStatus the
    // clients give it from TurnChange, and so the one a spawn carries.
    [[nodiscard]] bool IsTurnBall(const PlayerBall& ball) const;
    // The started, unfinished game of the match in the current world, or null.
    [[nodiscard]] static const TurnManager* StartedGame(const engine::Guid& matchId);

private:
    TurnPlayer* FindRecord(const GamePlayer* gamePlayer);
    // The record's balls that still exist, in column order.
    static std::vector<PlayerBall*> LiveBalls(const TurnPlayer& record);
    static bool HasBallToDrop(const TurnPlayer& record);
    // The stuck-ball check on the record's unused balls, which wait in
    // their own columns: the board is read, a ball only when it is stuck.
    void MarkStuckBalls(TurnPlayer& record);
    // The game players still there, in turn order, into `players` (its
    // storage kept).
    void ListPlayers(std::vector<GamePlayer*>& players) const;
    // Asks for the balls a turn change reads (each player's first unused
    // one) at once: each is cold by then at a busy server.
    void PrefetchBalls() const;
    // Entered in the world's index of started games at the start, and taken
    // out when the game ends or stops being served.
    void ListStarted();
    void UnlistStarted();
    void CheckGameStart();
    void GameStart();
    void SetTurnPlayer(TurnPlayer& newTurnPlayer);
    void ResetBallSelectorPose();
    void ResetPlayerBalls();
    // Drops `ball`, the player's ball `column`.
    void FallBall(std::size_t column, PlayerBall& ball, TurnPlayer& player);
    // The ball of the fall has come to rest: it and its player take their
    // final values, then the turn goes on.
    void FallRests(TurnPlayer& player);
    // The running fall's course, from where the server has it now, to every
    // player or only to `only`.
    void SendFall(GamePlayer* only = nullptr);
    void NextTurn();
    bool CheckGameFinish();
    void GameFinish();
    // Counts the finished game and logs its scores.
    void LogFinish(const std::vector<GamePlayer*>& players) const;
    void ClearTurnManager();
    // To every player, or only to `only`.
    void SendTurnChange(GamePlayer* only = nullptr);
    [[nodiscard]] TurnPlayer& PlayerAtTurn();

    // The turn clock and the ready deadline (turn_clock.cpp).
    void StartTurnClock();
    void RunClock(double seconds);
    // To every player, or only to `only`; never to `except`.
    void SendTurnClock(GamePlayer* only = nullptr, const GamePlayer* except = nullptr);
    void TurnClockRanOut();
    void ReadyTimedOut();
    static engine::Routine After(float seconds, TurnManager* manager,
                                 void (TurnManager::*action)());

    engine::RoutineHost _routines;
    engine::RoutineHandle _fall;
    engine::RoutineHandle _turnClock;
    engine::RoutineHandle _readyClock;
    std::unique_ptr<RunningFall> _running;
    // World time at which the running turn clock runs out; while the turn
    // player is away the clock is stopped and `_clockLeft` keeps what it had.
    double _clockDeadline = 0.0;
    double _clockLeft = 0.0;
    bool _clockPaused = false;
    std::vector<engine::NetRef<GamePlayer>> _away;
    // The game's place in the world's index of started games.
    static constexpr std::uint32_t NotListed = ~std::uint32_t{0};
    std::uint32_t _listedAt = NotListed;
    bool _started = false;
    // The balls stand in their waiting cells (they do from the start on).
    bool _ballsPlaced = false;
    bool _finished = false;
};

}  // namespace ballfall
