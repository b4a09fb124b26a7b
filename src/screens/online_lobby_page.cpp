/*
 * Drives the lobby from three inputs: the hooks that OnCreated hangs on the LobbyView and the
 * SeatResumer, the player's controls, and Update, which polls the connection. Requests go out
 * through the local room player and answers come back through the hooks, so a control does not
 * wait for its result. _joinedRoom holds the last room received and outlives a hidden page, which
 * is how OnShown brings the popup back; PlayerLeftRoom drops it. RefreshConnection folds network,
 * server move and seat state into one status and acts when that changes.
 */
#include "screens/online_lobby_page.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/room_player.h"
#include "matchmaking/server_move.h"
#include "online/player_manager.h"
#include "online/seat_resumer.h"
#include "screens/begin_game_page_switch.h"
#include "screens/online_game_page.h"
#include "screens/refusal_text.h"
#include "screens/server_connection.h"

namespace ballfall {

RoomPlayer* LocalRoomPlayer() {
    PlayerManager* manager = PlayerManager::Singleton();
    return manager != nullptr ? manager->roomPlayer : nullptr;
}

namespace {

void SetInteractable(engine::ui::Button* button, bool interactable) {
    if (button != nullptr) button->interactable = interactable;
}

bool IsBlank(const std::string& text) { return Room::IsBlankName(text); }

}  // namespace

// ---- popup and rows ---------------------------------------------------------

bool JoinedRoomPopup::StartAllowed(const Room& room, const RoomPlayer* local) {
    const bool colorsChosen = std::all_of(
        room.roomPlayers.begin(), room.roomPlayers.end(),
        [](const Room::Players& member) { return IsPlayableColor(member.roomPlayerColor); });
    // The null test matters: without it a room with no host would match a missing local player.
    return local != nullptr && room.roomHost.Get() == local &&
           room.roomStatus != RoomStatus::Playing &&
           room.roomAvailability == RoomAvailability::Full && colorsChosen;
}

std::string JoinedRoomPopup::MemberLine(const Room& room, std::size_t k, const RoomPlayer* local) {
    // Places beyond the member list are shown as free, so a popup with two lines and one member
    // reads, for example, "You (host): no colour yet" and "Free place".
    if (k >= room.roomPlayers.size()) return "Free place";
    const Room::Players& member = room.roomPlayers[k];
    const RoomPlayer* player = member.roomPlayer.Get();
    std::string line = player != nullptr && player == local ? "You" : "Rival";
    if (player != nullptr && room.roomHost.Get() == player) line += " (host)";
    line += ": ";
    line += IsPlayableColor(member.roomPlayerColor) ? std::string(ColorName(member.roomPlayerColor))
                                                    : std::string("no colour yet");
    return line;
}

std::string JoinedRoomPopup::StatusLine(const Room& room, const RoomPlayer* local) {
    if (room.roomAvailability != RoomAvailability::Full) return WaitingForSecondText;
    // A player without a colour is asked for one first, whoever else lacks one.
    bool rivalWithout = false;
    for (const Room::Players& member : room.roomPlayers) {
        if (IsPlayableColor(member.roomPlayerColor)) continue;
        if (member.roomPlayer.Get() == local) return PickColorText;
        rivalWithout = true;
    }
    if (rivalWithout) return WaitingForColorText;
    // At this point the room is full and each member has a colour, so StartAllowed depends on
    // being the host and on the room not playing. A guest gets the waiting text.
    return StartAllowed(room, local) ? ReadyToStartText : WaitingForHostText;
}

void JoinedRoomPopup::Init(const Room& room) {
    if (roomNameText != nullptr) roomNameText->text = room.roomName;
    const std::vector<RoomPlayerColor> used = room.GetUsedColors();
    for (std::size_t k = 0; k < colorButtons.size(); ++k) {
        const auto color = static_cast<RoomPlayerColor>(k);
        // A button's index is its colour value: button 2 stands for the colour with value 2 and is
        // locked while that colour is in the used list.
        SetInteractable(colorButtons[k], std::find(used.begin(), used.end(), color) == used.end());
    }
    const RoomPlayer* local = LocalRoomPlayer();
    for (std::size_t k = 0; k < memberTexts.size(); ++k) {
        if (memberTexts[k] != nullptr) memberTexts[k]->text = MemberLine(room, k, local);
    }
    if (statusText != nullptr) statusText->text = StatusLine(room, local);
    SetInteractable(startButton, StartAllowed(room, local));
}

void JoinedRoomPopup::Reset() {
    // Back to the state before a room is known: colours can be picked, and the start stays locked
    // until a room allows it.
    for (engine::ui::Button* button : colorButtons) SetInteractable(button, true);
    SetInteractable(startButton, false);
    for (engine::ui::Text* line : memberTexts) {
        if (line != nullptr) line->text.clear();
    }
    if (statusText != nullptr) statusText->text.clear();
    if (noticeText != nullptr) noticeText->text.clear();
}

// Used both when the row's button is set and when it is pressed, so the two agree.
static bool RefusesJoin(const Room& room) {
    return room.roomAvailability == RoomAvailability::Full ||
           room.roomStatus == RoomStatus::Playing;
}

void UIRoomObject::Init(const Room& room) {
    _room = room;
    if (roomNameText != nullptr) roomNameText->text = room.roomName;
    SetInteractable(roomJoinButton, !RefusesJoin(room));
}

void UIRoomObject::JoinRoom() {
    if (RefusesJoin(_room)) {
        SetInteractable(roomJoinButton, false);
        return;
    }
    // Cleared before the request goes out, so a refusal that comes back is not wiped.
    if (OnlineLobbyPage* page = OnlineLobbyPage::Singleton()) page->ClearNotice();
    if (RoomPlayer* player = LocalRoomPlayer()) player->JoinRoom(_room.matchId);
}

// ---- the page ---------------------------------------------------------------

OnlineLobbyPage::~OnlineLobbyPage() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

OnlineLobbyPage* OnlineLobbyPage::Singleton() {
    return engine::CurrentSingleton<OnlineLobbyPage>();
}

void OnlineLobbyPage::OnCreated() {
    OnlineLobbyPage* live = Singleton();
    // The page that registered first stays, and a second one removes itself. After RemoveComponent
    // nothing of this object is touched, since it may be gone.
    if (live != nullptr && live != this) {
        GetElement().RemoveComponent(*this);
        return;
    }
    engine::World& world = engine::World::Current();
    world.SetSingleton(this);
    // The hooks find the page anew each time: it may be gone by then.
    LobbyView& view = ConnectLobby(world);
    view.joinedRoom = [](const Room& room) {
        if (OnlineLobbyPage* page = Singleton()) page->JoinedRoom(room);
    };
    view.getAllRoomResult = [](const std::vector<RoomPtr>& rooms) {
        if (OnlineLobbyPage* page = Singleton()) page->GetAllRoomResult(rooms);
    };
    view.playerLeftRoom = [] {
        if (OnlineLobbyPage* page = Singleton()) page->PlayerLeftRoom();
    };
    view.beginGame = [](const Room& room) { BeginGamePageSwitch(room); };
    view.caughtError = [](const std::string& code) {
        if (OnlineLobbyPage* page = Singleton()) page->ShowRefusal(code);
    };
    view.memberAway = [](std::int32_t secondsLeft) {
        if (OnlineLobbyPage* page = Singleton()) page->SetRivalAway(secondsLeft);
    };
    SeatResumer& resumer = ConnectSeatResumer(world);
    resumer.seatResumed = [](const Room& room, bool inGame) { ResumePageSwitch(room, inGame); };
    // No way back to the seat. Connected again (the seat was refused): the
    // game page has nothing left to show, the lobby takes over. Not
    // connected: the game page says the connection is lost.
    resumer.gaveUp = [] {
        // Read before the pages are switched, since ResumePageSwitch hides the game page; it
        // decides which text SeatLost shows.
        const OnlineGamePage* game = OnlineGamePage::Singleton();
        const bool inGame =
            game != nullptr && game->GetElement().IsShownInHierarchy() && !game->GameOver();
        // Comes before the switch: showing the lobby runs OnShown, which could bring the popup
        // back from a _joinedRoom still held.
        if (OnlineLobbyPage* page = Singleton()) page->SeatLost(inGame);
        // A default room is enough, as the board is built only when switching to the game.
        if (ServerConnected()) ResumePageSwitch(Room{}, false);
    };
}

void OnlineLobbyPage::OnShown() {
    // A connection the server closed while the player was elsewhere (idle
    // in the lobby for too long) is made again when the lobby opens.
    Reconnect();
    RefreshConnection();  // before the search is on: one list request, below
    // A host-button lock cut short by hiding the page ends here.
    if (!_hostButtonRoutine || !_hostButtonRoutine->IsRunning())
        SetInteractable(hostRoomButton, true);
    // Asked here because RefreshRooms waits a full interval before its first request.
    ShowAllRooms();
    // Must be on before the routine starts, as its loop ends when the flag is off.
    _searchRoom = true;
    _refreshRoomsRoutine = _routines.Start(RefreshRooms());
    // Back from a game in the same room: its popup, as last received.
    RoomPlayer* player = LocalRoomPlayer();
    if (_joinedRoom && player != nullptr && !IsBlank(player->matchId.Get()))
        JoinedRoom(*_joinedRoom);
}

// _joinedRoom is kept, so that OnShown can restore the popup; what is drawn and the running
// routines end here.
void OnlineLobbyPage::OnHidden() {
    _searchRoom = false;
    ClearNotice();
    ClearRoomResult();
    if (joinedRoomPopup.joinedRoomPopup != nullptr)
        joinedRoomPopup.joinedRoomPopup->SetShown(false);
    joinedRoomPopup.Reset();
    StopRoutines();
}

void OnlineLobbyPage::OnRemoved() {
    if (joinedRoomPopup.joinedRoomPopup != nullptr)
        joinedRoomPopup.joinedRoomPopup->SetShown(false);
    joinedRoomPopup.Reset();
    ClearRoomResult();
    StopRoutines();
}

void OnlineLobbyPage::Update() {
    // Runs first because a lost connection may drop the room that RefreshRoomNotice reads.
    RefreshConnection();
    RefreshRoomNotice();
}

void OnlineLobbyPage::StopRoutines() {
    if (_refreshRoomsRoutine) {
        _refreshRoomsRoutine->Stop();
        _refreshRoomsRoutine.reset();
        if (_hostButtonRoutine) {
            // Stopped before its wait is over, it leaves the host button locked; OnShown unlocks
            // it.
            _hostButtonRoutine->Stop();
            _hostButtonRoutine.reset();
        }
    }
}

void OnlineLobbyPage::HostRoom() {
    // Locked at once and released by the routine below after HostButtonTime, whatever the server
    // answers, which keeps quick presses from sending repeated requests.
    SetInteractable(hostRoomButton, false);
    ClearNotice();
    if (RoomPlayer* player = LocalRoomPlayer()) {
        player->HostRoom(hostedRoomNameInput != nullptr ? hostedRoomNameInput->text
                                                        : std::string());
    }
    _hostButtonRoutine = _routines.Start(SetHosButtonInteractable(true));
}

void OnlineLobbyPage::SelectColor(RoomPlayerColor color) {
    if (RoomPlayer* player = LocalRoomPlayer()) player->SelectColor(color);
}

void OnlineLobbyPage::StartGame() {
    if (RoomPlayer* player = LocalRoomPlayer()) player->BeginGame();
}

void OnlineLobbyPage::LeftRoom() {
    if (RoomPlayer* player = LocalRoomPlayer()) player->LeftRoom();
}

void OnlineLobbyPage::ShowAllRooms() {
    if (RoomPlayer* player = LocalRoomPlayer()) player->GetAllRooms();
}

void OnlineLobbyPage::Reconnect() {
    // A fresh try: what the last connection's end said is old news.
    engine::NetworkManager* net = engine::NetworkManager::Current();
    // The notice is cleared only when the client is down and the server gave a reason; other
    // notices are left alone here.
    if (net != nullptr && !net->IsClientActive() &&
        ServerCloseReason() != engine::CloseReason::None)
        ClearNotice();
    (void)ReconnectToServer();
    RefreshConnection();
}

void OnlineLobbyPage::ScrollRooms(int rows) {
    const std::size_t count = _createdRoomObjects.size();
    const std::size_t last = count > visibleRows ? count - visibleRows : 0;
    // Signed, so that scrolling up past the top gives a negative number to clamp instead of
    // wrapping. With 7 rooms, 5 visible rows and _firstRow at 1, scrolling by 3 gives 4, clamped
    // to 2; scrolling by -5 gives -4, clamped to 0.
    const auto moved = static_cast<long long>(_firstRow) + rows;
    _firstRow =
        static_cast<std::size_t>(std::clamp<long long>(moved, 0, static_cast<long long>(last)));
    ShowRows();
}

void OnlineLobbyPage::ShowRows() {
    const std::size_t count = _createdRoomObjects.size();
    const std::size_t last = count > visibleRows ? count - visibleRows : 0;
    // The list may have shrunk since the last call: with _firstRow at 2 and 5 visible rows, a new
    // list of 4 rooms brings it back to 0. Otherwise the position is kept, so a refresh does not
    // scroll the list.
    _firstRow = std::min(_firstRow, last);
    for (std::size_t k = 0; k < count; ++k) {
        _createdRoomObjects[k]->SetShown(k >= _firstRow && k < _firstRow + visibleRows);
    }
    // The hint to host is for a player in no room.
    const RoomPlayer* player = LocalRoomPlayer();
    const bool inRoom = player != nullptr && !IsBlank(player->matchId.Get());
    // _searchRoom keeps the hint off while the page is hidden.
    if (noRoomsHint != nullptr) noRoomsHint->SetShown(_searchRoom && count == 0 && !inRoom);
}

void OnlineLobbyPage::ShowRefusal(const std::string& errorCode) {
    const std::string text = RefusalText(errorCode);
    const bool popupShown = joinedRoomPopup.joinedRoomPopup != nullptr &&
                            joinedRoomPopup.joinedRoomPopup->IsShownSelf();
    // The popup's own line is preferred while the popup is open; without such a line the page's
    // line takes the text.
    if (popupShown && joinedRoomPopup.noticeText != nullptr) {
        joinedRoomPopup.noticeText->text = text;
    } else if (noticeText != nullptr) {
        noticeText->text = text;
    }
}

void OnlineLobbyPage::ClearNotice() {
    if (noticeText != nullptr) noticeText->text.clear();
    if (joinedRoomPopup.noticeText != nullptr) joinedRoomPopup.noticeText->text.clear();
}

engine::Routine OnlineLobbyPage::SetHosButtonInteractable(bool status) {
    co_await HostButtonTime;
    SetInteractable(hostRoomButton, status);
}

engine::Routine OnlineLobbyPage::RefreshRooms() {
    while (_searchRoom) {
        co_await RoomsRefreshTime;
        ShowAllRooms();
    }
}

void OnlineLobbyPage::ClearRoomResult() {
    for (engine::ui::Element* row : _createdRoomObjects) row->Remove();
    _createdRoomObjects.clear();
}

engine::ui::Element& OnlineLobbyPage::CreateRoomObject(const Room& room) {
    // Relies on GetAllRoomResult having tested roomsParent and the template.
    engine::ui::Element& row = engine::ui::Instantiate(roomTemplate, *roomsParent);
    if (UIRoomObject* object = row.GetComponent<UIRoomObject>()) object->Init(room);
    return row;
}

void OnlineLobbyPage::GetAllRoomResult(const std::vector<RoomPtr>& rooms) {
    ClearRoomResult();
    if (roomsParent == nullptr || !roomTemplate) return;
    // The player's own room is in its popup, not in the list to join.
    const RoomPlayer* player = LocalRoomPlayer();
    const std::string own = player != nullptr ? player->matchId.Get() : std::string();
    for (const RoomPtr& room : rooms) {
        if (room == nullptr || room->roomStatus != RoomStatus::Waiting) continue;
        if (!IsBlank(own) && room->matchId == own) continue;
        _createdRoomObjects.push_back(&CreateRoomObject(*room));
    }
    ShowRows();
}

void OnlineLobbyPage::JoinedRoom(const Room& room) {
    RoomPlayer* player = LocalRoomPlayer();
    // A room update that arrives after the player has left finds a blank match id and must not
    // reopen the popup.
    if (player == nullptr || IsBlank(player->matchId.Get())) return;
    // A notice from before the popup opened is out of date. With the popup already open this is
    // just a room update, and a refusal shown in it stays.
    if (joinedRoomPopup.joinedRoomPopup == nullptr ||
        !joinedRoomPopup.joinedRoomPopup->IsShownSelf())
        ClearNotice();
    _joinedRoom = room;
    // A rival whose held seat ran out has left the room.
    if (room.roomPlayers.size() < 2) _rivalBackBy = 0.0;
    if (joinedRoomPopup.joinedRoomPopup != nullptr) joinedRoomPopup.joinedRoomPopup->SetShown(true);
    joinedRoomPopup.Init(room);
    // Init sets the status and the start button from the room alone; this then overrides both
    // while a member is away, so it has to come second.
    RefreshRoomNotice();
    ShowRows();
}

void OnlineLobbyPage::SetRivalAway(std::int32_t secondsLeft) {
    // Kept as a deadline: 20 seconds received at world time 50 give 70, and at 58 the notice
    // counts 12. 0.0 means nobody is away.
    _rivalBackBy = secondsLeft > 0 ? engine::World::Current().Time() + secondsLeft : 0.0;
    RefreshRoomNotice();
}

std::string OnlineLobbyPage::RoomConnectionNotice() const {
    if (!_joinedRoom) return {};
    if (SeatResumer* resumer = SeatResumer::Current(); resumer && resumer->IsResuming())
        return ReconnectingText;
    const double left = _rivalBackBy - engine::World::Current().Time();
    if (_rivalBackBy <= 0.0 || left <= 0.0) return {};
    return RivalReconnectingText(left);
}

void OnlineLobbyPage::RefreshRoomNotice() {
    const bool popupShown = joinedRoomPopup.joinedRoomPopup != nullptr &&
                            joinedRoomPopup.joinedRoomPopup->IsShownSelf();
    if (!_joinedRoom || !popupShown) return;
    // While a member is away the line says so, and the game cannot start:
    // the missing player would not report ready.
    const std::string notice = RoomConnectionNotice();
    const RoomPlayer* local = LocalRoomPlayer();
    std::string status = notice.empty() ? JoinedRoomPopup::StatusLine(*_joinedRoom, local) : notice;
    if (joinedRoomPopup.statusText != nullptr && joinedRoomPopup.statusText->text != status)
        joinedRoomPopup.statusText->text = std::move(status);
    const bool start = notice.empty() && JoinedRoomPopup::StartAllowed(*_joinedRoom, local);
    if (joinedRoomPopup.startButton != nullptr &&
        joinedRoomPopup.startButton->interactable != start)
        joinedRoomPopup.startButton->interactable = start;
}

void OnlineLobbyPage::SeatLost(bool inGame) {
    // Without a held room it was already dropped, for example because the player left, and there
    // is no seat to report.
    if (!_joinedRoom) return;
    // Drops the room and closes the popup first; the text then goes to the page's own line,
    // outside the popup.
    PlayerLeftRoom();
    if (noticeText != nullptr) noticeText->text = inGame ? GameLostText : SeatLostText;
}

void OnlineLobbyPage::PlayerLeftRoom() {
    // Once this is empty OnShown no longer restores the popup and RoomConnectionNotice returns
    // nothing.
    _joinedRoom.reset();
    _rivalBackBy = 0.0;
    if (joinedRoomPopup.joinedRoomPopup != nullptr)
        joinedRoomPopup.joinedRoomPopup->SetShown(false);
    joinedRoomPopup.Reset();
    ShowRows();
}

// ---- the connection line ----------------------------------------------------

std::string OnlineLobbyPage::StatusText(ConnectionStatus status, const std::string& server,
                                        engine::CloseReason reason) {
    switch (status) {
        case ConnectionStatus::NoNetwork:
            return "Online play is not available";
        case ConnectionStatus::Connecting:
            return "Connecting to " + server + " ...";
        case ConnectionStatus::Connected:
            return "Connected to " + server;
        case ConnectionStatus::NoServer:
            return "No server at " + server;
        case ConnectionStatus::Lost:
            return "Connection to the server lost";
        case ConnectionStatus::Moving:
            return "Moving to the room's server…";
        case ConnectionStatus::Reconnecting:
            return ReconnectingText;
        case ConnectionStatus::Closed:
            return std::string(ClosedByServerText(reason));
    }
    // For a value outside the enumerators; leaving out a default case lets compilers warn about a
    // status without a text.
    return {};
}

void OnlineLobbyPage::RefreshConnection() {
    // The room's server did not answer: back to the server the player came
    // from, saying so, rather than a lost connection with nowhere to go.
    if (engine::World* world = engine::World::TryCurrent();
        world != nullptr && ReturnAfterFailedMove(*world)) {
        ClearRoomResult();
        if (noticeText != nullptr) noticeText->text = RoomServerGoneText;
    }
    engine::NetworkManager* net = engine::NetworkManager::Current();
    ConnectionStatus status = ConnectionStatus::NoNetwork;
    std::string server;
    const engine::CloseReason reason = ServerCloseReason();
    if (net != nullptr) {
        server = net->serverAddress + ":" + std::to_string(net->port);
        if (!net->IsClientActive()) {
            // An inactive client is told apart by its history: a reason from the server gives
            // Closed, an earlier connection Lost, and neither of them NoServer.
            status = reason != engine::CloseReason::None ? ConnectionStatus::Closed
                     : _everConnected                    ? ConnectionStatus::Lost
                                                         : ConnectionStatus::NoServer;
        } else if (net->Client()->IsConnected() && LocalRoomPlayer() != nullptr) {
            // A connection counts only once the room player exists, because requests are sent
            // through it.
            status = ConnectionStatus::Connected;
        } else {
            status = ConnectionStatus::Connecting;
        }
        // On the way to another server of the cluster to join a room there.
        if (status != ConnectionStatus::Connected && ServerMove::Pending() != nullptr)
            status = ConnectionStatus::Moving;
        // Lost, and on the way back to a held seat: the room stays on show.
        if (SeatResumer* resumer = SeatResumer::Current(); resumer && resumer->IsResuming())
            status = ConnectionStatus::Reconnecting;
    }
    // Update comes here repeatedly; the rest runs on the first call and then only when the status
    // or the reason has changed.
    if (_statusKnown && status == _status && reason == _closeReason) return;
    // Read before _status is overwritten, as it tells a connection that has just gone from one
    // that was not there.
    const bool wasConnected = _statusKnown && _status == ConnectionStatus::Connected;
    _status = status;
    _closeReason = reason;
    _statusKnown = true;
    if (connectionText != nullptr) connectionText->text = StatusText(status, server, reason);
    // The server's refusal said the same just before it closed (it shuts
    // down): once is enough.
    if (status == ConnectionStatus::Closed && noticeText != nullptr && connectionText != nullptr &&
        noticeText->text == connectionText->text)
        noticeText->text.clear();
    if (retryControl != nullptr)
        retryControl->SetShown(status == ConnectionStatus::NoServer ||
                               status == ConnectionStatus::Lost ||
                               status == ConnectionStatus::Closed);
    if (status == ConnectionStatus::Connected) {
        // From here on a client that goes down without a reason is reported as Lost, not NoServer.
        _everConnected = true;
        // The list is wanted as soon as there is someone to ask.
        if (_searchRoom) ShowAllRooms();
    } else if (wasConnected) {
        // The server's rooms are gone with the connection; the player's own
        // room only when there is no way back to it.
        ClearRoomResult();
        // While the seat may be regained the room is kept. If that fails, the gaveUp hook drops it
        // through SeatLost, since wasConnected is false by the time the status leaves
        // Reconnecting.
        if (status != ConnectionStatus::Reconnecting) PlayerLeftRoom();
    }
}

}  // namespace ballfall
