#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/components.h"
#include "offline/offline_game_player.h"
#include "views/score_line.h"

namespace ballfall {

using OfflineGamePlayers = std::vector<std::shared_ptr<OfflineGamePlayer>>;

// The result popup of the offline game: who won and the final scores with
// each player's badge. Its members are configured with the page.
struct FinishGamePopup {
    static constexpr const char* WinText = ballfall::WinText;
    static constexpr const char* LoseText = ballfall::LoseText;
    static constexpr const char* DrawText = ballfall::DrawText;

    engine::ui::Element* finishGamePopup = nullptr;
    engine::ui::Text* winnerText = nullptr;
    std::vector<engine::ui::Text*> playerScoresText;
    std::vector<engine::ui::Image*> playerScoresImage;

    // Shows the final scores (`previousScore`) and the result for the first
    // player of the list, the human.
    void Init(const OfflineGamePlayers& gamePlayers,
              const std::vector<engine::ui::Sprite>& playerColorSprite);
    // Clears the result text and shows "0" in every score label.
    void Reset();
};

// The screen of a game against the computer: who is to move, a score line
// per player with its colour badge, and the result popup. It holds no game
// state; the match flow pushes every change into it.
class OfflineGamePage : public engine::ui::Component {
public:
    // Configured; the player lists in turn order (the human first), the
    // badge sprites by colour value.
    engine::ui::Text* currentPlayerText = nullptr;
    std::vector<engine::ui::Text*> playerScoresText;
    std::vector<engine::ui::Image*> playerScoresImage;
    std::vector<engine::ui::Sprite> playerColorSprite;
    FinishGamePopup finishGamePopup;
    // Optional: whose turn it is in words, the human's badge beside it, and
    // the balls each player has left (in turn order).
    engine::ui::Text* turnCueText = nullptr;
    engine::ui::Image* turnCueBadge = nullptr;
    std::vector<engine::ui::Text*> ballsLeftText;

    static constexpr const char* YourTurnText = "Your turn";
    static constexpr const char* ComputerTurnText = "Computer's turn";

    void UpdateCurrentPlayerText(const std::string& value);
    // The turn cue: the human's turn or not, the human's colour, and the
    // available balls of each player in turn order.
    void UpdateTurnCue(bool humansTurn, RoomPlayerColor humanColor,
                       const std::vector<std::int32_t>& ballsLeft);
    // The running scores with each player's badge.
    void UpdatePlayerScoresText(const OfflineGamePlayers& scores);
    // Asks for an interstitial advertisement and shows the result popup.
    void GameFinish(const OfflineGamePlayers& gamePlayers);

    void ClearTurnCue();

protected:
    void OnHidden() override;
};

}  // namespace ballfall
