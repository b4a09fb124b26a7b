#include "screens/online_game_page.h"

#include <cstddef>
#include <cstdint>

#include "ads/ad_manager.h"
#include "board/grid_utils.h"
#include "engine/world.h"
#include "online/game_player.h"
#include "online/online_game_view.h"
#include "online/player_ball_selector.h"
#include "online/player_manager.h"
#include "views/score_line.h"

namespace ballfall {

namespace {

GamePlayer* LocalGamePlayer() {
    PlayerManager* manager = PlayerManager::Singleton();
    return manager != nullptr ? manager->gamePlayer : nullptr;
}

// Names entry k of a score line after whose player it shows.
void ShowName(std::size_t k, const GamePlayer* player,
              const std::vector<engine::ui::Text*>& names) {
    if (k >= names.size() || names[k] == nullptr) return;
    names[k]->text =
        player == LocalGamePlayer() ? OnlineGamePage::SelfName : OnlineGamePage::OtherName;
}

}  // namespace

void OnlineGamePage::FinishGamePopup::Init(
    const std::vector<GamePlayer*>& gamePlayers,
    const std::vector<engine::ui::Sprite>& playerColorSprite) {
    std::vector<std::int32_t> finals;
    std::size_t self = gamePlayers.size();
    const GamePlayer* local = LocalGamePlayer();
    for (std::size_t k = 0; k < gamePlayers.size(); ++k) {
        const GamePlayer& player = *gamePlayers[k];
        ShowScore(k, player.color, player.previousScore, playerScoresText, playerScoresImage,
                  playerColorSprite);
        ShowName(k, &player, playerNamesText);
        finals.push_back(player.previousScore);
        if (&player == local) self = k;
    }
    // A player who left during the game is not in the list: its entry goes
    // blank rather than showing an empty badge.
    for (std::size_t k = 0; k < playerScoresImage.size(); ++k) {
        if (playerScoresImage[k] != nullptr) playerScoresImage[k]->enabled = k < gamePlayers.size();
    }
    for (std::size_t k = gamePlayers.size(); k < playerScoresText.size(); ++k) {
        if (playerScoresText[k] != nullptr) playerScoresText[k]->text.clear();
        if (k < playerNamesText.size() && playerNamesText[k] != nullptr)
            playerNamesText[k]->text.clear();
    }
    if (winnerText != nullptr && !gamePlayers.empty()) winnerText->text = ResultText(finals, self);
}

void OnlineGamePage::FinishGamePopup::Reset() {
    if (winnerText != nullptr) winnerText->text.clear();
    for (engine::ui::Text* label : playerScoresText) {
        if (label != nullptr) label->text = "0";
    }
}

OnlineGamePage::~OnlineGamePage() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

OnlineGamePage* OnlineGamePage::Singleton() { return engine::CurrentSingleton<OnlineGamePage>(); }

void OnlineGamePage::OnCreated() {
    engine::World& world = engine::World::Current();
    world.SetSingleton(this);
    // The hooks find the page anew each time: it may be gone by then.
    OnlineGameView& view = ConnectOnlineClient(world);
    view.updateCurrentPlayerText = [](const std::string& text) {
        if (OnlineGamePage* page = Singleton()) page->UpdateCurrentPlayerText(text);
    };
    view.updatePlayerScoresText = [](const std::vector<GamePlayer*>& players) {
        if (OnlineGamePage* page = Singleton()) page->UpdatePlayerScoresText(players);
    };
    view.gameFinish = [](const std::vector<GamePlayer*>& players) {
        if (OnlineGamePage* page = Singleton()) page->GameFinish(players);
    };
}

void OnlineGamePage::OnHidden() {
    if (finishGamePopup.finishGamePopup != nullptr)
        finishGamePopup.finishGamePopup->SetShown(false);
    finishGamePopup.Reset();
}

void OnlineGamePage::MoveSelectorBy(int columns) {
    GamePlayer* player = LocalGamePlayer();
    PlayerBallSelector* selector = PlayerBallSelector::Singleton();
    if (player == nullptr || selector == nullptr) return;
    const Vec2i at = Utils::ToVec2i(selector->posses.Get());
    player->MoveSelector(at.x, at.y + columns);
}

void OnlineGamePage::MoveLeft() { MoveSelectorBy(-1); }
void OnlineGamePage::MoveRight() { MoveSelectorBy(1); }

void OnlineGamePage::FallBall() {
    if (GamePlayer* player = LocalGamePlayer()) player->FallBall();
}

void OnlineGamePage::UpdateCurrentPlayerText(const std::string& value) {
    if (currentPlayerText != nullptr) currentPlayerText->text = value;
}

void OnlineGamePage::UpdatePlayerScoresText(const std::vector<GamePlayer*>& scores) {
    for (std::size_t k = 0; k < scores.size(); ++k) {
        ShowScore(k, scores[k]->color, scores[k]->score, playerScoresText, playerScoresImage,
                  playerColorSprite);
        ShowName(k, scores[k], playerNamesText);
    }
}

void OnlineGamePage::GameFinish(const std::vector<GamePlayer*>& gamePlayers) {
    AdManager::OnShowInterstitialAd();
    if (finishGamePopup.finishGamePopup != nullptr) finishGamePopup.finishGamePopup->SetShown(true);
    finishGamePopup.Init(gamePlayers, playerColorSprite);
}

}  // namespace ballfall
