#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/player_color.h"
#include "engine/ui/components.h"

namespace ballfall {

class GamePlayer;
class GridSystem;

// The screen of an online match: its board view, who is to move, the score
// line with each player's badge, the three game controls (commands of the
// local game player) and the result popup. The server's calls reach it
// through the world's OnlineGameView; the ball and selector copies draw
// themselves into the board view.
class OnlineGamePage : public engine::ui::Component {
public:
    // The result popup: who won and the final scores with each badge.
    struct FinishGamePopup {
        engine::ui::Element* finishGamePopup = nullptr;
        engine::ui::Text* winnerText = nullptr;
        std::vector<engine::ui::Text*> playerScoresText;
        std::vector<engine::ui::Image*> playerScoresImage;
        // Optional: "You" or "Rival" per player.
        std::vector<engine::ui::Text*> playerNamesText;
        // Optional: why the game ended, when it was not played out
        // (RivalLeftText when the rival left).
        engine::ui::Text* reasonText = nullptr;

        // Final scores (`previousScore`) in list order, and the result for
        // the local client's own game player.
        void Init(const std::vector<GamePlayer*>& gamePlayers,
                  const std::vector<engine::ui::Sprite>& colorSprites);
        // Clears the result and reason texts and shows "0" in every score label.
        void Reset();
    };

    static constexpr const char* RivalLeftText = "Your rival left the game";
    static constexpr const char* ToMoveCaption = "To move:";
    static constexpr const char* GameOverCaption = "Game over";
    static constexpr const char* ConnectionLostText = "Connection to the server lost";

    ~OnlineGamePage() override;

    // The page of the current world (the one created last), or null.
    [[nodiscard]] static OnlineGamePage* Singleton();

    // Configured; the lists in the server's player order, the badge sprites
    // by colour value.
    GridSystem* gridSystem = nullptr;
    engine::ui::Text* currentPlayerText = nullptr;
    std::vector<engine::ui::Text*> playerScoresText;
    std::vector<engine::ui::Image*> playerScoresImage;
    std::vector<engine::ui::Sprite> playerColorSprite;
    FinishGamePopup finishGamePopup;
    // Optional: "You" or "Rival" per player of the score line.
    std::vector<engine::ui::Text*> playerNamesText;
    // Optional: per player of the score line, its balls that can still fall
    // as this screen shows them ("3 balls left"; crossed ones not counted).
    std::vector<engine::ui::Text*> ballsLeftText;
    // Optional: the "To move:" caption before `currentPlayerText`; it goes
    // with the game's end.
    engine::ui::Text* toMoveText = nullptr;
    // Optional: shown when the connection to the server is lost during a
    // game (its own controls lead back to the lobby).
    engine::ui::Element* connectionLostPopup = nullptr;
    // Optional: the popup's headline: ConnectionLostText, or what the server
    // said when it closed the connection on purpose.
    engine::ui::Text* connectionLostText = nullptr;
    // Optional: the line under it: the game cannot go on, or, when it was
    // already over, that the lobby is the way on.
    engine::ui::Text* connectionLostDetail = nullptr;
    static constexpr const char* GameCannotGoOnText = "The game cannot go on.";
    static constexpr const char* PlayOnInLobbyText = "Back in the lobby you can play again.";
    // Optional: asks before the player leaves a running game.
    engine::ui::Element* leaveConfirmPopup = nullptr;

    // Optional: the line that tells of a dropped connection (the rival's,
    // with the seconds its seat is held, or this client's own), and the
    // turn clock, shown for its last TurnClockShownSeconds.
    engine::ui::Text* connectionNoticeText = nullptr;
    engine::ui::Text* turnClockText = nullptr;
    static constexpr double TurnClockShownSeconds = 10.0;

    static constexpr const char* SelfName = "You";
    static constexpr const char* OtherName = "Rival";
    // Optional: whose turn it is in words, with this player's badge beside it;
    // hidden while the connection notice has something to say.
    engine::ui::Text* turnCueText = nullptr;
    engine::ui::Image* turnCueBadge = nullptr;
    static constexpr const char* YourTurnText = "Your turn";
    static constexpr const char* RivalTurnText = "Rival's turn";

    // Controls: the selector one column left or right of where it is, and
    // the drop. The server refuses what does not fit the game.
    void MoveLeft();
    void MoveRight();
    void FallBall();

    void UpdateCurrentPlayerText(const std::string& value);
    // Empties the turn cue (the game is over, or the connection gone).
    void ClearTurnCue();
    void UpdatePlayerScoresText(const std::vector<GamePlayer*>& scores);
    // Asks for an interstitial advertisement and shows the result popup;
    // the score line behind it shows the final scores, nobody is to move.
    void GameFinish(const std::vector<GamePlayer*>& gamePlayers);
    // The server's turn clock and the rival's held seat, counted down here.
    void SetTurnClock(std::int32_t secondsLeft, bool running);
    void SetRivalAway(std::int32_t secondsLeft);
    // "Rival reconnecting… 12 s", "Reconnecting…" or nothing; "9 s" or nothing.
    [[nodiscard]] std::string ConnectionNotice() const;
    [[nodiscard]] std::string TurnClockLabel() const;

    // Leaving: while the game runs, the confirmation is asked for first
    // (`leave` runs once the player confirms); after the game it runs at once.
    void AskToLeave(const std::function<void()>& leave);
    void CancelLeave();
    void ConfirmLeave();
    // True from the game's result (or a lost connection) until the page is
    // shown again.
    [[nodiscard]] bool GameOver() const { return _gameOver; }
    // The page has seen its connection to the server end.
    [[nodiscard]] bool ConnectionLost() const { return _connectionLost; }

protected:
    void OnCreated() override;
    void OnShown() override;
    void OnHidden() override;
    void Update() override;

private:
    void MoveSelectorBy(int columns);
    // Nothing of a game stays: cells, ball and selector views, scores, texts.
    void ClearGame();
    void WatchConnection();
    // Writes each score-line player's balls left, or clears them all.
    void ShowBallsLeft();
    void ClearBallsLeft();

    bool _gameOver = false;
    bool _wasConnected = false;
    bool _connectionLost = false;
    std::function<void()> _pendingLeave;
    [[nodiscard]] static double Now();

    double _clockEndsAt = 0.0;  // world time; the clock's value when paused
    double _clockPausedLeft = 0.0;
    bool _clockRunning = false;
    bool _clockShown = false;
    double _rivalBackBy = 0.0;
    // The colours of the score line's players, in its order.
    std::vector<RoomPlayerColor> _lineColors;
};

}  // namespace ballfall
