#pragma once

#include <string>
#include <vector>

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

        // Final scores (`previousScore`) in list order, and the result for
        // the local client's own game player.
        void Init(const std::vector<GamePlayer*>& gamePlayers,
                  const std::vector<engine::ui::Sprite>& playerColorSprite);
        // Clears the result text and shows "0" in every score label.
        void Reset();
    };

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

    static constexpr const char* SelfName = "You";
    static constexpr const char* OtherName = "Rival";

    // Controls: the selector one column left or right of where it is, and
    // the drop. The server refuses what does not fit the game.
    void MoveLeft();
    void MoveRight();
    void FallBall();

    void UpdateCurrentPlayerText(const std::string& value);
    void UpdatePlayerScoresText(const std::vector<GamePlayer*>& scores);
    // Asks for an interstitial advertisement and shows the result popup.
    void GameFinish(const std::vector<GamePlayer*>& gamePlayers);

protected:
    void OnCreated() override;
    void OnHidden() override;

private:
    void MoveSelectorBy(int columns);
};

}  // namespace ballfall
