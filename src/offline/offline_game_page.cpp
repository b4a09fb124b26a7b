#include "offline/offline_game_page.h"

#include <algorithm>

#include "ads/ad_manager.h"

namespace ballfall {

namespace {

// Writes a player's badge and score into entry k of a score line; entries
// that the configuration does not have are skipped.
void ShowScore(std::size_t k, const OfflineGamePlayer& player, std::int32_t score,
               const std::vector<engine::ui::Text*>& texts,
               const std::vector<engine::ui::Image*>& images,
               const std::vector<engine::ui::Sprite>& sprites) {
    const auto colorIndex = static_cast<std::size_t>(player.color);
    if (k < images.size() && images[k] && colorIndex < sprites.size())
        images[k]->sprite = sprites[colorIndex];
    if (k < texts.size() && texts[k]) texts[k]->text = std::to_string(score);
}

}  // namespace

void FinishGamePopup::Init(const OfflineGamePlayers& gamePlayers,
                           const std::vector<engine::ui::Sprite>& playerColorSprite) {
    for (std::size_t k = 0; k < gamePlayers.size(); ++k) {
        ShowScore(k, *gamePlayers[k], gamePlayers[k]->previousScore, playerScoresText,
                  playerScoresImage, playerColorSprite);
    }
    if (!winnerText || gamePlayers.empty()) return;

    // A draw is every final score equal; the first player is the human.
    const std::int32_t first = gamePlayers.front()->previousScore;
    const bool draw = std::all_of(gamePlayers.begin(), gamePlayers.end(), [&](const auto& player) {
        return player->previousScore == first;
    });
    if (draw) {
        winnerText->text = DrawText;
        return;
    }
    const auto winner = std::max_element(
        gamePlayers.begin(), gamePlayers.end(),
        [](const auto& a, const auto& b) { return a->previousScore < b->previousScore; });
    winnerText->text = winner == gamePlayers.begin() ? WinText : LoseText;
}

void FinishGamePopup::Reset() {
    if (winnerText) winnerText->text.clear();
    for (engine::ui::Text* label : playerScoresText) {
        if (label) label->text = "0";
    }
}

void OfflineGamePage::UpdateCurrentPlayerText(const std::string& value) {
    if (currentPlayerText) currentPlayerText->text = value;
}

void OfflineGamePage::UpdatePlayerScoresText(const OfflineGamePlayers& scores) {
    for (std::size_t k = 0; k < scores.size(); ++k) {
        ShowScore(k, *scores[k], scores[k]->score, playerScoresText, playerScoresImage,
                  playerColorSprite);
    }
}

void OfflineGamePage::GameFinish(const OfflineGamePlayers& gamePlayers) {
    AdManager::OnShowInterstitialAd();
    if (finishGamePopup.finishGamePopup) finishGamePopup.finishGamePopup->SetShown(true);
    finishGamePopup.Init(gamePlayers, playerColorSprite);
}

void OfflineGamePage::OnHidden() {
    if (finishGamePopup.finishGamePopup) finishGamePopup.finishGamePopup->SetShown(false);
    finishGamePopup.Reset();
}

}  // namespace ballfall
