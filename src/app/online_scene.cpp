// The online pages of the client scene: the lobby and the online game page.
#include <array>
#include <string>
#include <utility>

#include "app/art.h"
#include "app/celebration.h"
#include "app/client_scene.h"
#include "app/scene_parts.h"
#include "engine/ui/components.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/player_manager.h"
#include "screens/online_game_page.h"
#include "screens/online_lobby_page.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"
#include "views/score_line.h"

namespace ballfall {

using engine::ui::Button;
using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Key;
using engine::ui::KeyBinding;
using engine::ui::Template;
using engine::ui::Text;
using namespace scene;

namespace {

// Shared by the row template, the height of the room list and its scroll area, so that the three
// change together.
constexpr float RowHeight = 64.0f;

// Returns a builder, not a row: a call to it creates a fresh row under the given parent and hands
// that row back. The row's UIRoomObject receives pointers to the image, text and button inside the
// same row, so they must not be used once the row is gone.
Template RoomRowTemplate() {
    return [](Element& parent) -> Element& {
        Element& row = parent.CreateChild("room_row");
        row.placement.size = {500.0f, RowHeight};
        auto& status = row.AddComponent<Image>(Named(art::Panel));
        auto& object = row.AddComponent<UIRoomObject>();
        object.roomStatusImage = &status;
        Element& name = row.CreateChild("room_name");
        // The name hangs from the row's left edge and the Join button from its right edge. In a
        // row 500 wide the name covers 20 to 340 and the button 370 to 490, which leaves 30
        // between them; widening either one eats into that gap.
        name.placement.anchor = {0.0f, 0.5f};
        name.placement.pivot = {0.0f, 0.5f};
        name.placement.position = {20.0f, 0.0f};
        name.placement.size = {320.0f, 48.0f};
        object.roomNameText = &name.AddComponent<Text>("", 24.0f);
        object.roomNameText->color = DarkText;
        object.roomNameText->align = engine::ui::TextAlign::Left;
        Element& join = row.CreateChild("join");
        join.placement.anchor = {1.0f, 0.5f};
        join.placement.pivot = {1.0f, 0.5f};
        join.placement.position = {-10.0f, 0.0f};
        join.placement.size = {120.0f, 48.0f};
        join.AddComponent<Image>(Named(art::Button), art::PlayerColor(2));
        // The handler refers to the UIRoomObject of its own row, so a press joins the room of that
        // row without any index into the list.
        object.roomJoinButton = &join.AddComponent<Button>([&object] { object.JoinRoom(); });
        Element& label = join.CreateChild("label");
        label.placement.stretch = true;
        label.AddComponent<Text>("Join", 24.0f).color = art::LabelColorOnTint(art::PlayerColor(2));
        return row;
    };
}

// Builds the popup hidden and fills lobby.joinedRoomPopup with pointers to its parts. Title,
// members, status and notice start as empty text, since nothing is known of a room at this point.
// The handlers hold the lobby by reference, which works because the lobby is a component of the
// page that contains the popup.
void BuildJoinedRoomPopup(Element& page, OnlineLobbyPage& lobby) {
    Element& popup = page.CreateChild("room_popup");
    popup.placement.stretch = true;
    popup.SetShown(false);
    // Its own child, so that the layout can make it dim the whole window
    // while the panel stays in the page's column.
    Element& backdrop = popup.CreateChild("backdrop");
    backdrop.placement.stretch = true;
    backdrop.AddComponent<Image>(Named(art::PopupBackdrop)).blocksInput = true;
    Element& panel = AddBox(popup, "panel", {0.0f, 120.0f}, {460.0f, 660.0f});
    panel.AddComponent<Image>(Named(art::Panel));

    JoinedRoomPopup& record = lobby.joinedRoomPopup;
    record.joinedRoomPopup = &popup;
    record.roomNameText =
        &AddLabel(panel, "room_title", "", {0.0f, 20.0f}, {420.0f, 48.0f}, 30.0f, DarkText);
    // Two member lines, at y 76 and 110. A line is 32 high and the step is 34, so they stay 2
    // apart, and the second ends at 142, just above the status line at 150.
    for (std::size_t k = 0; k < 2; ++k) {
        record.memberTexts.push_back(&AddLabel(panel, "member_" + std::to_string(k), "",
                                               {0.0f, 76.0f + 34.0f * static_cast<float>(k)},
                                               {420.0f, 32.0f}, 22.0f, DarkText));
    }
    record.statusText =
        &AddLabel(panel, "room_status", "", {0.0f, 150.0f}, {420.0f, 34.0f}, 24.0f, DarkText);
    AddLabel(panel, "pick", "Colours", {0.0f, 196.0f}, {420.0f, 36.0f}, 24.0f, DarkText);
    // The position in this table is the colour's number: the loop uses k for the handler, for the
    // name through RoomPlayerColor and for the tint. The order must therefore match that enum. If
    // PlayerColorCount grew without a new entry here, the spare slot would hold a null member
    // pointer.
    const std::array<void (OnlineLobbyPage::*)(), art::PlayerColorCount> select = {
        &OnlineLobbyPage::SelectColorPurple, &OnlineLobbyPage::SelectColorYellow,
        &OnlineLobbyPage::SelectColorBlue, &OnlineLobbyPage::SelectColorRed};
    for (std::size_t k = 0; k < select.size(); ++k) {
        // Lays the buttons out two by two: the remainder of k picks the column and the
        // whole-number division k / 2 the row. So 0 lands at (-105, 240), 1 at (105, 240), 2 at
        // (-105, 324) and 3 at (105, 324).
        const float x = k % 2 == 0 ? -105.0f : 105.0f;
        const float y = 240.0f + 84.0f * static_cast<float>(k / 2);
        // Copied out of the table because the button's lambda runs long after select, a local
        // array, has gone.
        auto handler = select[k];
        const std::string name(ColorName(static_cast<RoomPlayerColor>(k)));
        Element& button =
            AddColorButton(panel, "color_" + name, name, {x, y}, {190.0f, 70.0f},
                           static_cast<int>(k), [&lobby, handler] { (lobby.*handler)(); });
        // Pushed in loop order, so colorButtons[k] belongs to colour k.
        record.colorButtons.push_back(button.GetComponent<Button>());
    }
    record.startButton = AddButton(panel, "start", "Start game", {0.0f, 420.0f}, {300.0f, 70.0f},
                                   art::PlayerColor(2), [&lobby] { lobby.StartGame(); })
                             .GetComponent<Button>();
    // The button cannot be pressed until other code enables it; building the popup does not make a
    // game startable.
    record.startButton->interactable = false;
    record.noticeText =
        &AddLabel(panel, "room_notice", "", {0.0f, 500.0f}, {420.0f, 32.0f}, 22.0f, DarkText);
    AddButton(panel, "leave", "Leave room", {0.0f, 560.0f}, {300.0f, 64.0f}, Color::White(),
              [&lobby] { lobby.LeftRoom(); });
    // Escape takes the same way out as the Leave button, so the room is left and not merely
    // hidden.
    popup.AddComponent<KeyBinding>(Key::Escape, [&lobby] { lobby.LeftRoom(); });
}

// A popup over the page with a message and up to two buttons, hidden.
Element& AddMessagePopup(Element& page, std::string name, const std::string& message,
                         const std::string& detail) {
    // The root covers the page and blocks input, which keeps clicks from the controls behind it
    // while it is shown.
    Element& popup = page.CreateChild(std::move(name));
    popup.placement.stretch = true;
    popup.AddComponent<Image>(Named(art::PopupBackdrop)).blocksInput = true;
    popup.SetShown(false);
    Element& panel = AddBox(popup, "panel", {0.0f, 300.0f}, {440.0f, 300.0f});
    panel.AddComponent<Image>(Named(art::Panel));
    AddLabel(panel, "message", message, {0.0f, 30.0f}, {420.0f, 48.0f}, 30.0f, DarkText);
    AddLabel(panel, "detail", detail, {0.0f, 84.0f}, {420.0f, 36.0f}, 22.0f, DarkText);
    // Hands back the panel so that callers can put buttons on it. The element to show or hide is
    // the root, which they reach through Parent(); hiding the panel alone would leave the backdrop
    // blocking the page.
    return panel;
}

}  // namespace

// Creates the OnlineLobbyPage component first and then stores each control in it as it is built,
// because the handlers below reach the controls through the lobby at the time of the press. They
// hold lobby and scene by reference, so both must live as long as the page.
void BuildLobbyPage(Element& page, ClientScene& scene) {
    auto& lobby = page.AddComponent<OnlineLobbyPage>();
    // Used by the Home button and by Escape. LeftRoom is called when a local player exists and has
    // a match id; with no player or an empty id, the page just switches.
    auto home = [&scene, &lobby] {
        // Leaving the lobby for the home page leaves the room too.
        if (RoomPlayer* player = LocalRoomPlayer(); player && !player->matchId.Get().empty())
            lobby.LeftRoom();
        SwitchPage(scene.lobbyPage, scene.homePage);
    };
    AddButton(page, "home", "Home", {-190.0f, HeaderY}, {130.0f, 48.0f}, Color::White(), home);
    AddLabel(page, "title", "Play online", {60.0f, HeaderY}, {300.0f, 48.0f}, 34.0f, LightText);
    lobby.connectionText =
        &AddLabel(page, "connection", "", {0.0f, 72.0f}, {520.0f, 36.0f}, 22.0f, LightText);
    lobby.retryControl = &AddButton(page, "retry", "Try again", {0.0f, 112.0f}, {200.0f, 44.0f},
                                    Color::White(), [&lobby] { lobby.Reconnect(); });
    // Hidden from the start, as no connection has failed yet.
    lobby.retryControl->SetShown(false);

    Element& field = AddBox(page, "room_name", {-85.0f, 172.0f}, {330.0f, 60.0f});
    auto& input = field.AddComponent<engine::ui::TextInput>();
    input.placeholder = "Room name";
    // The server's bound, in bytes here: never more characters than it takes.
    input.maxLength = MatchMaker::MaxRoomNameLength;
    // Submitting the field obeys the same gate as the Host button, so it cannot host while that
    // button is disabled. The null check matters as the button is created after this handler is
    // set.
    input.onSubmit = [&lobby](const std::string&) {
        if (lobby.hostRoomButton && lobby.hostRoomButton->interactable) lobby.HostRoom();
    };
    lobby.hostedRoomNameInput = &input;
    lobby.hostRoomButton = AddButton(page, "host", "Host", {172.0f, 172.0f}, {150.0f, 60.0f},
                                     art::PlayerColor(2), [&lobby] { lobby.HostRoom(); })
                               .GetComponent<Button>();

    lobby.noticeText =
        &AddLabel(page, "notice", "", {0.0f, 238.0f}, {520.0f, 30.0f}, 22.0f, LightText);
    AddLabel(page, "rooms_heading", "Open rooms", {0.0f, 268.0f}, {500.0f, 36.0f}, 26.0f,
             LightText);
    // Room for eight rows, with spacing counted for the last one as well: 8 * (64 + 10) = 592. The
    // 10 is the layout's spacing below and the 8 is visibleRows; change them together, or the rows
    // no longer fit the box.
    Element& rooms = AddBox(page, "rooms", {0.0f, 310.0f}, {500.0f, 8 * (RowHeight + 10.0f)});
    rooms.AddComponent<engine::ui::VerticalLayout>().spacing = 10.0f;
    rooms.AddComponent<engine::ui::ScrollArea>([&lobby](int rows) { lobby.ScrollRooms(rows); },
                                               RowHeight);
    lobby.roomsParent = &rooms;
    // The lobby gets the builder, not finished rows, so the list is empty after this function.
    lobby.roomTemplate = RoomRowTemplate();
    lobby.visibleRows = 8;
    // A sibling of the room list and not its child, although it lies over it: as a child it would
    // be placed by the vertical layout like a row.
    Element& hint = AddBox(page, "no_rooms", {0.0f, 330.0f}, {500.0f, 40.0f});
    hint.AddComponent<Text>(OnlineLobbyPage::NoRoomsText, 24.0f).color = LightText;
    hint.SetShown(false);
    lobby.noRoomsHint = &hint;
    page.AddComponent<KeyBinding>(Key::Escape, home);
    // The keys go through the same ScrollRooms as the scroll area, one row at a time, with -1 for
    // up and 1 for down.
    page.AddComponent<KeyBinding>(Key::Up, [&lobby] { lobby.ScrollRooms(-1); });
    page.AddComponent<KeyBinding>(Key::Down, [&lobby] { lobby.ScrollRooms(1); });

    BuildJoinedRoomPopup(page, lobby);
}

// Wires the page's parts into an OnlineGamePage component, then adds three popups: the result, the
// question before leaving and the lost connection. The handlers keep references to gamePage and
// scene, so both must outlive the page's controls.
void BuildOnlineGamePage(Element& page, ClientScene& scene) {
    auto& gamePage = page.AddComponent<OnlineGamePage>();
    gamePage.playerColorSprite = BadgeSprites();
    // Leaving in play ends the game for both; the rival wins. After the
    // game the player is in no room any more.
    auto leaveNow = [&scene] {
        // An empty match id means there is no room to leave, so the call is skipped; the switch to
        // the lobby happens in either case.
        if (RoomPlayer* player = LocalRoomPlayer(); player && !player->matchId.Get().empty())
            player->LeftRoom();
        SwitchPage(scene.onlineGamePage, scene.lobbyPage);
    };
    // The departure is handed to AskToLeave as a callback instead of being run here, which lets
    // the page put its question first. The Leave button and Escape share this path.
    auto leave = [&gamePage, leaveNow] { gamePage.AskToLeave(leaveNow); };
    AddButton(page, "leave", "Leave", {-190.0f, HeaderY}, {130.0f, 48.0f}, Color::White(), leave);
    gamePage.currentPlayerText = &AddCurrentPlayerLine(page);
    // The caption is looked up by the name that AddCurrentPlayerLine gives it. If that name
    // changed, toMoveText would silently stay unset.
    if (Element* caption = page.Find("to_move"))
        gamePage.toMoveText = caption->GetComponent<Text>();
    ScoreLine line = AddScoreLine(page, {"", ""});
    gamePage.playerScoresImage = line.badges;
    gamePage.playerNamesText = line.names;
    gamePage.playerScoresText = line.scores;
    gamePage.ballsLeftText = line.ballsLeft;
    const TurnCue cue = AddTurnCue(page);
    gamePage.turnCueText = cue.text;
    gamePage.turnCueBadge = cue.badge;
    gamePage.gridSystem = &AddBoard(page);
    auto drop = [&gamePage] {
        // On this player's turn a used ball under the selector shakes; the server ignores the drop.
        const PlayerManager* manager = PlayerManager::Singleton();
        const OfflinePlayerBallSelector* selector = CurrentSelectorView();
        // Compares the selector's colour with this player's own, so a press during the rival's
        // turn does not shake a ball. A missing manager, player or selector skips the shake as
        // well, but FallBall below still runs.
        if (manager && manager->gamePlayer && selector &&
            selector->ColorIndex() == static_cast<std::int32_t>(manager->gamePlayer->color.Get()))
            ShakeIfDropRefused();
        gamePage.FallBall();
    };
    AddGameControls(
        page, [&gamePage] { gamePage.MoveLeft(); }, drop, [&gamePage] { gamePage.MoveRight(); });
    page.AddComponent<KeyBinding>(Key::Escape, leave);
    // Under the controls: a dropped connection (left) and the turn clock (right).
    constexpr float NoticeY = ControlsY + ControlHeight + 4.0f;
    gamePage.connectionNoticeText = &AddLabel(page, "connection_notice", "", {-80.0f, NoticeY},
                                              {360.0f, 30.0f}, 22.0f, LightText);
    gamePage.turnClockText =
        &AddLabel(page, "turn_clock", "", {190.0f, NoticeY}, {140.0f, 30.0f}, 24.0f, LightText);

    ResultPopup parts = AddResultPopup(page, {"", ""});
    OnlineGamePage::FinishGamePopup& result = gamePage.finishGamePopup;
    result.finishGamePopup = parts.root;
    result.winnerText = parts.winner;
    result.playerScoresImage = parts.finals.badges;
    result.playerNamesText = parts.finals.names;
    result.playerScoresText = parts.finals.scores;
    // The reason line and the lobby button are placed on the panel that AddResultPopup made, at y
    // 240 and 300; its scores have to end above them.
    result.reasonText =
        &AddLabel(*parts.panel, "reason", "", {0.0f, 240.0f}, {400.0f, 36.0f}, 22.0f, DarkText);
    // Unlike leaveNow, this does not call LeftRoom, because the result is shown when the game is
    // already over.
    auto toLobby = [&scene] { SwitchPage(scene.onlineGamePage, scene.lobbyPage); };
    AddButton(*parts.panel, "to_lobby", "Back to lobby", {0.0f, 300.0f}, {300.0f, 64.0f},
              art::PlayerColor(2), toLobby);
    auto& celebration = parts.root->AddComponent<Celebration>();
    // The celebration reads the very label that the result popup uses for the winner, so the two
    // cannot disagree.
    celebration.winnerText = parts.winner;
    celebration.winText = ballfall::WinText;
    parts.root->AddComponent<KeyBinding>(Key::Enter, toLobby);
    parts.root->AddComponent<KeyBinding>(Key::Escape, toLobby);

    Element& confirm =
        AddMessagePopup(page, "leave_confirm", "Leave the game?", "Your rival wins the game.");
    // AddMessagePopup returned the panel; its parent is the root that gets shown and hidden.
    gamePage.leaveConfirmPopup = confirm.Parent();
    AddButton(confirm, "confirm_leave", "Leave", {-105.0f, 170.0f}, {190.0f, 70.0f}, Color::White(),
              [&gamePage] { gamePage.ConfirmLeave(); });
    AddButton(confirm, "stay", "Stay", {105.0f, 170.0f}, {190.0f, 70.0f}, art::PlayerColor(2),
              [&gamePage] { gamePage.CancelLeave(); });
    // Escape takes the choice that changes nothing, while Enter gives up the game as the Leave
    // button does.
    confirm.Parent()->AddComponent<KeyBinding>(Key::Escape,
                                               [&gamePage] { gamePage.CancelLeave(); });
    confirm.Parent()->AddComponent<KeyBinding>(Key::Enter,
                                               [&gamePage] { gamePage.ConfirmLeave(); });

    Element& lost = AddMessagePopup(page, "connection_lost", OnlineGamePage::ConnectionLostText,
                                    OnlineGamePage::GameCannotGoOnText);
    gamePage.connectionLostPopup = lost.Parent();
    // Both texts are found by the names set in AddMessagePopup, so a rename there has to be
    // repeated here. The page keeps them in order to change the wording later.
    if (Element* headline = lost.Find("message"))
        gamePage.connectionLostText = headline->GetComponent<Text>();
    if (Element* detail = lost.Find("detail"))
        gamePage.connectionLostDetail = detail->GetComponent<Text>();
    // Back in the lobby, a fresh connection is made.
    auto backToLobby = [&scene] {
        // The lobby is looked up when the button is pressed, not while this page is built, so the
        // order in which the pages are built does not matter here. The page switches first and the
        // reconnect follows.
        SwitchPage(scene.onlineGamePage, scene.lobbyPage);
        if (auto* lobby = scene.lobbyPage->GetComponentInChildren<OnlineLobbyPage>())
            lobby->Reconnect();
    };
    AddButton(lost, "lost_to_lobby", "Back to lobby", {0.0f, 170.0f}, {300.0f, 70.0f},
              art::PlayerColor(2), backToLobby);
    // Enter and Escape do the same as the single button, since there is no game left to stay in.
    lost.Parent()->AddComponent<KeyBinding>(Key::Enter, backToLobby);
    lost.Parent()->AddComponent<KeyBinding>(Key::Escape, backToLobby);
}

}  // namespace ballfall
