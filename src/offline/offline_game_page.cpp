/*
 * Writes values handed in by its caller into the page's text and image elements, passing over
 * missing labels. Scores, turn cue and ball counts are refreshed during play; GameFinish then
 * clears the cue and fills the popup, lending it the page's own badge sprites. OnHidden hides and
 * resets the popup, so an old result does not stay on it.
 */
#include "offline/offline_game_page.h"

#include "ads/ad_manager.h"
#include "views/score_line.h"

namespace ballfall {

void FinishGamePopup::Init(const OfflineGamePlayers& gamePlayers,
                           const std::vector<engine::ui::Sprite>& playerColorSprite) {
    for (std::size_t k = 0; k < gamePlayers.size(); ++k) {
        ShowScore(k, gamePlayers[k]->color, gamePlayers[k]->previousScore, playerScoresText,
                  playerScoresImage, playerColorSprite);
    }
    // The scores above are written even when there is no winner label; an empty list leaves the
    // result text as it was.
    if (!winnerText || gamePlayers.empty()) return;

    // The first player is the human.
    std::vector<std::int32_t> finals;
    for (const auto& player : gamePlayers) finals.push_back(player->previousScore);
    // finals keeps the order of gamePlayers, so index 0 asks for the result from the first
    // player's side.
    winnerText->text = ResultText(finals, 0);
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

void OfflineGamePage::UpdateTurnCue(bool humansTurn, RoomPlayerColor humanColor,
                                    const std::vector<std::int32_t>& ballsLeft) {
    if (turnCueText) turnCueText->text = humansTurn ? YourTurnText : ComputerTurnText;
    const auto colour = static_cast<std::size_t>(humanColor);
    // A colour without a sprite in the list leaves the badge's picture and visibility unchanged.
    if (turnCueBadge && colour < playerColorSprite.size()) {
        turnCueBadge->sprite = playerColorSprite[colour];
        turnCueBadge->enabled = true;
    }
    // The shorter list decides: with two labels and three counts, the third count is not shown.
    for (std::size_t k = 0; k < ballsLeftText.size() && k < ballsLeft.size(); ++k) {
        if (ballsLeftText[k]) ballsLeftText[k]->text = BallsLeftText(ballsLeft[k]);
    }
}

void OfflineGamePage::UpdatePlayerScoresText(const OfflineGamePlayers& scores) {
    for (std::size_t k = 0; k < scores.size(); ++k) {
        ShowScore(k, scores[k]->color, scores[k]->score, playerScoresText, playerScoresImage,
                  playerColorSprite);
    }
}

void OfflineGamePage::GameFinish(const OfflineGamePlayers& gamePlayers) {
    ClearTurnCue();
    AdManager::OnShowInterstitialAd();
    if (finishGamePopup.finishGamePopup) finishGamePopup.finishGamePopup->SetShown(true);
    // Must run before the sound, which is chosen from the text written here.
    finishGamePopup.Init(gamePlayers, playerColorSprite);
    if (finishGamePopup.winnerText) PlayResultSound(finishGamePopup.winnerText->text);
}

void OfflineGamePage::OnHidden() {
    if (finishGamePopup.finishGamePopup) finishGamePopup.finishGamePopup->SetShown(false);
    finishGamePopup.Reset();
    ClearTurnCue();
}

void OfflineGamePage::ClearTurnCue() {
    if (turnCueText) turnCueText->text.clear();
    if (turnCueBadge) turnCueBadge->enabled = false;
    for (engine::ui::Text* label : ballsLeftText) {
        if (label) label->text.clear();
    }
}

}  // namespace ballfall
