/*
 * Turns the server's calls and the passing of world time into what the match screen shows.
 * OnCreated hangs the page's methods on the world's OnlineGameView; those methods store state such
 * as clock deadlines and line colours, and Update works out labels from it. Commands go the other
 * way, through the local game player to the server. _gameOver gates the flow: GameFinish or a lost
 * connection sets it, late answers are then ignored, and OnShown clears it for the next game.
 * OnHidden empties the board and the score line.
 */
#include "screens/online_game_page.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ads/ad_manager.h"
#include "board/grid_utils.h"
#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/player_manager.h"
#include "online/seat_resumer.h"
#include "screens/server_connection.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"
#include "views/score_line.h"

namespace ballfall {

namespace {

// Null while there is no manager or it holds no game player, so callers that use the result test
// it first.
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

// The balls of `color` waiting in this client's board that can still fall.
std::int32_t WaitingBallsOf(RoomPlayerColor color) {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr || net->Client() == nullptr) return 0;
    const std::string name = PlayerBallTemplateName(color);
    std::int32_t count = 0;
    // Counts from this client's copies of the network objects, so the number follows what the
    // screen shows and needs no message from the server.
    for (const auto& [id, object] : net->Client()->Objects().All()) {
        // The template name is derived from the colour, so one comparison picks out the balls of
        // that colour.
        if (object == nullptr || object->TemplateName() != name) continue;
        const PlayerBall* ball = object->GetComponent<PlayerBall>();
        const OfflinePlayerBall* view = ball != nullptr ? ball->View() : nullptr;
        if (view == nullptr || ball->isMoved) continue;
        // x is the row and y the column: a ball in a row beyond the waiting row no longer counts
        // as waiting.
        if (Utils::ToVec2i(ball->posses).x <= BoardLayout::WaitingRow && !view->LooksUsed())
            ++count;
    }
    return count;
}

}  // namespace

void OnlineGamePage::FinishGamePopup::Init(const std::vector<GamePlayer*>& gamePlayers,
                                           const std::vector<engine::ui::Sprite>& colorSprites) {
    std::vector<std::int32_t> finals;
    // The size stands for "not in the list"; the loop replaces it with the local player's index,
    // which the result text and the reason line below depend on.
    std::size_t self = gamePlayers.size();
    const GamePlayer* local = LocalGamePlayer();
    for (std::size_t k = 0; k < gamePlayers.size(); ++k) {
        const GamePlayer& player = *gamePlayers[k];
        ShowScore(k, player.color, player.previousScore, playerScoresText, playerScoresImage,
                  colorSprites);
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
    // The server lists only the players still in the game: a list of the
    // local player alone means that the rival left.
    if (reasonText != nullptr)
        reasonText->text = gamePlayers.size() == 1 && self == 0 ? RivalLeftText : "";
}

void OnlineGamePage::FinishGamePopup::Reset() {
    if (winnerText != nullptr) winnerText->text.clear();
    if (reasonText != nullptr) reasonText->text.clear();
    for (engine::ui::Text* label : playerScoresText) {
        if (label != nullptr) label->text = "0";
    }
}

OnlineGamePage::~OnlineGamePage() {
    // There may be no world any more when the page is destroyed, hence TryCurrent and the test.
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
    view.turnClock = [](std::int32_t secondsLeft, bool running) {
        if (OnlineGamePage* page = Singleton()) page->SetTurnClock(secondsLeft, running);
    };
    view.rivalAway = [](std::int32_t secondsLeft) {
        if (OnlineGamePage* page = Singleton()) page->SetRivalAway(secondsLeft);
    };
}

double OnlineGamePage::Now() { return engine::World::Current().Time(); }

// Keeps the seconds both as a deadline and as a plain number, and TurnClockLabel picks one by
// _clockRunning. For a running clock, 30 seconds received at world time 100 give a deadline of
// 130: the label appears at 120 with "10 s" and reads "9 s" from 121. A paused clock stays at the
// number received.
void OnlineGamePage::SetTurnClock(std::int32_t secondsLeft, bool running) {
    _clockShown = true;
    _clockRunning = running;
    _clockPausedLeft = secondsLeft;
    _clockEndsAt = Now() + secondsLeft;
    Update();
}

void OnlineGamePage::SetRivalAway(std::int32_t secondsLeft) {
    // 0.0 marks that nobody is away, so a count of zero or less takes the notice down.
    _rivalBackBy = secondsLeft > 0 ? Now() + secondsLeft : 0.0;
    Update();
}

std::string OnlineGamePage::ConnectionNotice() const {
    // This client's own reconnection comes first: while it is under way the rival's countdown is
    // not shown.
    if (SeatResumer* resumer = SeatResumer::Current(); resumer && resumer->IsResuming())
        return ReconnectingText;
    const double left = _rivalBackBy - Now();
    if (_rivalBackBy <= 0.0 || left <= 0.0) return {};
    return RivalReconnectingText(left);
}

std::string OnlineGamePage::TurnClockLabel() const {
    if (!_clockShown) return {};
    const double left = _clockRunning ? _clockEndsAt - Now() : _clockPausedLeft;
    if (left <= 0.0 || left > TurnClockShownSeconds) return {};
    // Rounded up, so 0.2 seconds left still reads "1 s" and "0 s" does not appear.
    return std::to_string(static_cast<int>(std::ceil(left))) + " s";
}

// WatchConnection runs first because it may set _gameOver, which ShowBallsLeft checks at the end.
// The setters for the turn clock and the rival's seat also call this, so their change shows at
// once.
void OnlineGamePage::Update() {
    WatchConnection();
    // Labels are written only when their text changes.
    auto show = [](engine::ui::Text* label, std::string text) {
        if (label != nullptr && label->text != text) label->text = std::move(text);
    };
    if (PlayerBallSelector* selector = PlayerBallSelector::Singleton())
        selector->ExpirePredictions();
    std::string notice = ConnectionNotice();
    // A dropped connection is said in the turn cue's place under the controls.
    const bool cueShown = notice.empty();
    // The casts give both entries one type, which the braced list needs for the loop.
    for (engine::ui::Component* cue : {static_cast<engine::ui::Component*>(turnCueText),
                                       static_cast<engine::ui::Component*>(turnCueBadge)}) {
        if (cue != nullptr && cue->GetElement().IsShownSelf() != cueShown)
            cue->GetElement().SetShown(cueShown);
    }
    show(connectionNoticeText, std::move(notice));
    show(turnClockText, TurnClockLabel());
    ShowBallsLeft();
}

void OnlineGamePage::ShowBallsLeft() {
    if (_gameOver) return;
    // Labels and colours are paired by position and the shorter list sets the limit, so with no
    // colours recorded nothing is written.
    for (std::size_t k = 0; k < ballsLeftText.size() && k < _lineColors.size(); ++k) {
        engine::ui::Text* label = ballsLeftText[k];
        if (label == nullptr) continue;
        std::string text = BallsLeftText(WaitingBallsOf(_lineColors[k]));
        if (label->text != text) label->text = std::move(text);
    }
}

void OnlineGamePage::ClearBallsLeft() {
    // Without the colours ShowBallsLeft has nothing to write, so the cleared labels stay empty
    // until UpdatePlayerScoresText fills the list again.
    _lineColors.clear();
    for (engine::ui::Text* label : ballsLeftText) {
        if (label != nullptr) label->text.clear();
    }
}

namespace {
void Hide(engine::ui::Element* element) {
    if (element != nullptr) element->SetShown(false);
}
}  // namespace

void OnlineGamePage::OnShown() {
    _gameOver = false;
    _connectionLost = false;
    _pendingLeave = nullptr;
    // A page opened without a connection must not report one as lost; WatchConnection then waits
    // until it has seen one.
    _wasConnected = ServerConnected();
    Hide(connectionLostPopup);
    Hide(leaveConfirmPopup);
    // GameFinish and WatchConnection change this caption, so it is put back for the new game.
    if (toMoveText != nullptr) toMoveText->text = ToMoveCaption;
}

void OnlineGamePage::OnHidden() {
    Hide(finishGamePopup.finishGamePopup);
    _clockShown = false;
    _rivalBackBy = 0.0;
    finishGamePopup.Reset();
    Hide(connectionLostPopup);
    Hide(leaveConfirmPopup);
    _pendingLeave = nullptr;
    ClearGame();
}

void OnlineGamePage::ClearGame() {
    // The cells go with the ball and selector views placed in them.
    if (gridSystem != nullptr) gridSystem->Reset();
    if (currentPlayerText != nullptr) currentPlayerText->text.clear();
    ClearTurnCue();
    for (engine::ui::Text* label : playerScoresText) {
        if (label != nullptr) label->text = "0";
    }
    for (engine::ui::Text* label : playerNamesText) {
        if (label != nullptr) label->text.clear();
    }
    for (engine::ui::Image* badge : playerScoresImage) {
        if (badge != nullptr) badge->enabled = false;
    }
    ClearBallsLeft();
}

// Acts once on the change from connected to not connected. _connectionLost then stays set until
// OnShown, so later updates do not open the popup again.
void OnlineGamePage::WatchConnection() {
    const bool connected = ServerConnected();
    if (connected) {
        _wasConnected = true;
        return;
    }
    if (!_wasConnected || _connectionLost) return;
    // Read before the flag is set below: the detail line depends on whether the game had already
    // ended.
    const bool wasOver = _gameOver;
    _connectionLost = true;
    _gameOver = true;
    _pendingLeave = nullptr;
    Hide(leaveConfirmPopup);
    if (currentPlayerText != nullptr) currentPlayerText->text.clear();
    ClearTurnCue();
    if (toMoveText != nullptr) toMoveText->text.clear();
    ClearBallsLeft();
    if (connectionLostText != nullptr) {
        const std::string_view said = ClosedByServerText(ServerCloseReason());
        connectionLostText->text =
            said.empty() ? std::string(ConnectionLostText) : std::string(said);
    }
    if (connectionLostDetail != nullptr)
        connectionLostDetail->text = wasOver ? PlayOnInLobbyText : GameCannotGoOnText;
    if (connectionLostPopup != nullptr) connectionLostPopup->SetShown(true);
}

void OnlineGamePage::AskToLeave(const std::function<void()>& leave) {
    // Without a popup nothing could ask for the confirmation, so leaving goes ahead as it does
    // after the game.
    if (_gameOver || leaveConfirmPopup == nullptr) {
        if (leave) leave();
        return;
    }
    _pendingLeave = leave;
    leaveConfirmPopup->SetShown(true);
}

void OnlineGamePage::CancelLeave() {
    _pendingLeave = nullptr;
    Hide(leaveConfirmPopup);
}

void OnlineGamePage::ConfirmLeave() {
    Hide(leaveConfirmPopup);
    // The callback is moved out before it runs: leaving may hide the page, and OnHidden clears
    // _pendingLeave, which would otherwise destroy the function while it executes. It also makes a
    // second confirmation do nothing.
    if (auto leave = std::exchange(_pendingLeave, nullptr)) leave();
}

void OnlineGamePage::MoveSelectorBy(int columns) {
    GamePlayer* player = LocalGamePlayer();
    PlayerBallSelector* selector = PlayerBallSelector::Singleton();
    if (player == nullptr || selector == nullptr) return;
    // Counts from the shown position, which a prediction moves, so quick presses add up: from
    // column 4, two presses to the right ask for 5 and then 6.
    const Vec2i at = Utils::ToVec2i(selector->ShownPosses());
    const Vec2i to{at.x, at.y + columns};
    // The selector moves here at once when the server is sure to take the
    // move: it is this player's turn (the selector wears its colour) and the
    // column is on the board. The server's answer confirms or corrects it.
    const GridSystem* board = GridSystem::Singleton();
    const bool ownTurn = selector->TintColor() == static_cast<std::int32_t>(player->color.Get());
    if (ownTurn && board != nullptr && board->GetGrids().Contains(to.x, to.y))
        selector->Predict(Vec2(static_cast<float>(to.x), static_cast<float>(to.y)));
    player->MoveSelector(to.x, to.y);
}

void OnlineGamePage::MoveLeft() { MoveSelectorBy(-1); }
void OnlineGamePage::MoveRight() { MoveSelectorBy(1); }

void OnlineGamePage::FallBall() {
    if (GamePlayer* player = LocalGamePlayer()) player->FallBall();
}

void OnlineGamePage::ClearTurnCue() {
    if (turnCueText != nullptr) turnCueText->text.clear();
    if (turnCueBadge != nullptr) turnCueBadge->enabled = false;
}

void OnlineGamePage::UpdateCurrentPlayerText(const std::string& value) {
    // An answer that arrives after the result must not name a player to move.
    if (_gameOver) return;
    if (currentPlayerText != nullptr) currentPlayerText->text = value;
    // The label names the turn player's colour; this player's own colour means its turn.
    const GamePlayer* local = LocalGamePlayer();
    // Without a local player there is no side to take, so the label above is updated and the turn
    // cue left alone.
    if (local == nullptr) return;
    // The turn is found by comparing texts, so the value has to be spelt exactly as ColorName
    // gives it.
    if (turnCueText != nullptr)
        turnCueText->text = value == ColorName(local->color) ? YourTurnText : RivalTurnText;
    // The colour value is the index into the sprites; one beyond the list leaves the badge as it
    // was.
    const auto colour = static_cast<std::size_t>(local->color.Get());
    if (turnCueBadge != nullptr && colour < playerColorSprite.size()) {
        turnCueBadge->sprite = playerColorSprite[colour];
        turnCueBadge->enabled = true;
    }
}

void OnlineGamePage::UpdatePlayerScoresText(const std::vector<GamePlayer*>& scores) {
    // An answer that arrives after the result must not bring back the
    // running scores (zero by then).
    if (_gameOver) return;
    _lineColors.clear();
    for (const GamePlayer* player : scores) _lineColors.push_back(player->color);
    ShowBallsLeft();
    for (std::size_t k = 0; k < scores.size(); ++k) {
        if (k < playerScoresImage.size() && playerScoresImage[k] != nullptr)
            playerScoresImage[k]->enabled = true;
        ShowScore(k, scores[k]->color, scores[k]->score, playerScoresText, playerScoresImage,
                  playerColorSprite);
        ShowName(k, scores[k], playerNamesText);
    }
}

void OnlineGamePage::GameFinish(const std::vector<GamePlayer*>& gamePlayers) {
    // Set before Update below, so that the balls-left labels are not written again and a
    // connection found lost there counts as lost after the game.
    _gameOver = true;
    _pendingLeave = nullptr;
    Hide(leaveConfirmPopup);
    _clockShown = false;
    _rivalBackBy = 0.0;
    Update();
    AdManager::OnShowInterstitialAd();
    if (finishGamePopup.finishGamePopup != nullptr) finishGamePopup.finishGamePopup->SetShown(true);
    finishGamePopup.Init(gamePlayers, playerColorSprite);
    // Behind the popup: the final scores, and nobody to move.
    if (currentPlayerText != nullptr) currentPlayerText->text.clear();
    ClearTurnCue();
    if (toMoveText != nullptr) toMoveText->text = GameOverCaption;
    ClearBallsLeft();
    // Goes through the labels, not the players, so places without a player are blanked: with two
    // labels and one player, entry 0 gets its score and entry 1 is emptied.
    for (std::size_t k = 0; k < playerScoresText.size(); ++k) {
        const bool listed = k < gamePlayers.size();
        if (listed) {
            ShowScore(k, gamePlayers[k]->color, gamePlayers[k]->previousScore, playerScoresText,
                      playerScoresImage, playerColorSprite);
            ShowName(k, gamePlayers[k], playerNamesText);
        } else {
            if (playerScoresText[k] != nullptr) playerScoresText[k]->text.clear();
            if (k < playerNamesText.size() && playerNamesText[k] != nullptr)
                playerNamesText[k]->text.clear();
        }
        if (k < playerScoresImage.size() && playerScoresImage[k] != nullptr)
            playerScoresImage[k]->enabled = listed;
    }
    // Comes after Init, which writes the winner text that the sound is chosen from.
    if (finishGamePopup.winnerText != nullptr) PlayResultSound(finishGamePopup.winnerText->text);
}

}  // namespace ballfall
