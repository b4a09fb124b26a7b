#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "board/board_layout.h"
#include "board/grid_info.h"
#include "board/move_status.h"
#include "engine/routines.h"
#include "engine/ui/components.h"
#include "offline/computer_level.h"
#include "offline/offline_game_page.h"
#include "offline/offline_game_player.h"
#include "offline/search_job.h"

namespace ballfall {

class GridSystem;
class OfflinePlayerBall;
class OfflinePlayerBallSelector;

// Runs games of the human against the computer on the device: generates the
// board, creates the players, their balls and the selector, alternates the
// turns, lets the human move the selector and drop, plays the computer's
// turns, detects the end, hands the final scores to the page and clears
// everything for the next game. It lives on the offline page for the whole
// run; a game is a cycle within it. The views only show what it tells them.
//
// A game runs only while the page is shown: hiding the page abandons a
// running game without a result, and StartGame while a game runs is ignored.
class OfflineGameManager : public engine::ui::Component {
public:
    using MoveStatus = ballfall::MoveStatus;

    // One player in turn order.
    struct TurnPlayer {
        std::shared_ptr<OfflineGamePlayer> gamePlayer;
        // One per column; index = column of creation. Weak: the views sit in
        // board cells and go with them.
        std::vector<std::weak_ptr<OfflinePlayerBall>> playerBalls;
        MoveStatus moveStatus = MoveStatus::Moving;
    };

    // Wait between the computer's selector steps.
    static constexpr engine::WaitSeconds YZMoveSelectorTime{0.1f};
    // The selector counts as over a ball within this many columns.
    static constexpr float OverBallDistance = 0.9f;

    OfflineGameManager();
    ~OfflineGameManager() override;

    // Configured by the scene.
    GridSystem* gridSystem = nullptr;
    engine::ui::Template selectorTemplate;
    // Indexed by colour value 0..3.
    std::vector<engine::ui::Template> offlinePlayerBallTemplates;
    OfflineGamePage* offlineGamePage = nullptr;
    // How long the Hard level may think about one drop.
    SearchLimits searchLimits;
    // Runs a Hard decision off the frame; empty: on a thread of the manager's
    // own. Tests put in one that keeps the job until they run it.
    std::function<void(std::shared_ptr<SearchJob>)> searchRunner;

    // The screen's controls.
    void StartGame(std::int32_t colorValue);
    void MoveLeft();
    void MoveRight();
    void StartFallBall();

    // Used by the computer opponent; any player may ask, only the turn player is heard.
    void MoveBallSelector(const std::shared_ptr<OfflineGamePlayer>& gamePlayer, Vec2 newPos);
    void StartFallBall(const std::shared_ptr<OfflineGamePlayer>& gamePlayer);

    // Ends a running game at once, without a result, and clears it.
    void AbandonGame();

    // The computer's strength, from its next decision on.
    void SetComputerLevel(ComputerLevel level) { _computerLevel = level; }
    [[nodiscard]] ComputerLevel GetComputerLevel() const { return _computerLevel; }
    // A Hard decision is being searched and its answer is still awaited.
    [[nodiscard]] bool SearchPending() const { return _pendingSearch != nullptr; }
    // The running game as the search sees it; nullopt when none runs.
    [[nodiscard]] std::optional<SearchGame> SearchPosition() const;

    // Read access for the screen and for tests.
    [[nodiscard]] bool IsRunning() const { return _gridInfos.Rows() > 0; }
    [[nodiscard]] const std::vector<TurnPlayer>& TurnPlayers() const { return _turnPlayers; }
    [[nodiscard]] const std::shared_ptr<OfflineGamePlayer>& CurrentTurnPlayer() const {
        return _turnPlayer;
    }
    [[nodiscard]] std::shared_ptr<OfflinePlayerBallSelector> BallSelector() const;
    [[nodiscard]] const GridList& Grids() const { return _grids; }
    [[nodiscard]] const GridArray& GridInfos() const { return _gridInfos; }
    // The running board's cells to change (tests set up positions with it).
    [[nodiscard]] GridArray& GridInfos() { return _gridInfos; }
    [[nodiscard]] const std::vector<Vec2>& PortalPositions() const { return _portalPositions; }
    [[nodiscard]] std::int32_t Turn() const { return _turn; }
    [[nodiscard]] std::int32_t ColorValue() const { return _colorVal; }
    // The players of the last game (or of the running one), human first.
    [[nodiscard]] const OfflineGamePlayers& LastPlayers() const { return _lastPlayers; }

protected:
    void OnHidden() override;

private:
    void CreateRandomRoom(std::int32_t newWidth, std::int32_t newHeight);
    void CreateRandomPortals(std::int32_t portalCount);
    void SyncCreateGrids();
    void SyncGrids();
    void InitPlayers(std::int32_t colorValue);
    void CreateBallSelector();
    [[nodiscard]] RoomPlayerColor GetRandomColor(RoomPlayerColor excludedColor);
    [[nodiscard]] std::vector<std::weak_ptr<OfflinePlayerBall>> CreatePlayerBalls(
        RoomPlayerColor color);
    void SetTurnPlayer(TurnPlayer& newTurnPlayer);
    void NextTurn();
    void HideShowPlayerBalls();
    void FallBall(OfflinePlayerBall& ball, TurnPlayer& player);
    bool CheckGameFinish();
    void GameFinish();
    void ResetGame();
    void RemovePlayerBalls();
    void RemoveBallSelector();
    void SetBallSelectorColor(RoomPlayerColor color);
    [[nodiscard]] OfflineGamePlayers Players() const;
    [[nodiscard]] bool HasAvailableBall(const TurnPlayer& player) const;
    [[nodiscard]] std::int32_t AvailableBalls(const TurnPlayer& player) const;

    // The computer opponent.
    void YZTurn();
    engine::Routine MoveYZSelector(std::weak_ptr<OfflinePlayerBall> selectedBallPos);
    // Easy: a random available ball, drawn until one is available.
    [[nodiscard]] std::weak_ptr<OfflinePlayerBall> RandomAvailableBall();
    // Normal: a random one of the drops that score most now.
    [[nodiscard]] std::weak_ptr<OfflinePlayerBall> BestBallNow();
    // Hard: waits a frame at a time for the search, then walks to its choice.
    engine::Routine AwaitSearch(std::shared_ptr<SearchJob> job);
    void DropPendingSearch();
    [[nodiscard]] std::weak_ptr<OfflinePlayerBall> ComputerBall(std::int32_t column);

    std::vector<TurnPlayer> _turnPlayers;
    GridList _grids;
    GridArray _gridInfos;
    std::vector<Vec2> _portalPositions;
    std::int32_t _width = BoardLayout::Width;
    std::int32_t _height = BoardLayout::Height;
    std::int32_t _turn = 0;
    std::shared_ptr<OfflineGamePlayer> _turnPlayer;
    std::int32_t _colorVal = -1;
    std::weak_ptr<OfflinePlayerBallSelector> _playerBallSelector;
    engine::RoutineHandle _yzMoveRoutine;
    OfflineGamePlayers _lastPlayers;
    ComputerLevel _computerLevel = ComputerLevel::Easy;
    std::shared_ptr<SearchJob> _pendingSearch;
    SearchThreads _searchThreads;
    // Last member: the fall and computer routines go before the state they use.
    engine::RoutineHost _routines;
};

}  // namespace ballfall
