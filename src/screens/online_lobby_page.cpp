#include "screens/online_lobby_page.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/room_player.h"
#include "online/player_manager.h"
#include "screens/begin_game_page_switch.h"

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

void JoinedRoomPopup::Init(const Room& room) {
    if (roomNameText != nullptr) roomNameText->text = room.roomName;
    const std::vector<RoomPlayerColor> used = room.GetUsedColors();
    for (std::size_t k = 0; k < colorButtons.size(); ++k) {
        const auto color = static_cast<RoomPlayerColor>(k);
        SetInteractable(colorButtons[k], std::find(used.begin(), used.end(), color) == used.end());
    }
    const bool everyColorChosen = std::all_of(
        room.roomPlayers.begin(), room.roomPlayers.end(), [](const Room::Players& member) {
            return member.roomPlayerColor != RoomPlayerColor::None;
        });
    if (!everyColorChosen) return;
    RoomPlayer* local = LocalRoomPlayer();
    const bool full = room.roomPlayers.size() >= static_cast<std::size_t>(room.maxPlayer);
    SetInteractable(startButton, full && local != nullptr && room.roomHost.Get() == local);
}

void JoinedRoomPopup::Reset() {
    for (engine::ui::Button* button : colorButtons) SetInteractable(button, true);
    SetInteractable(startButton, false);
}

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
}

void OnlineLobbyPage::OnShown() {
    RefreshConnection();  // before the search is on: one list request, below
    // A host-button lock cut short by hiding the page ends here.
    if (!_hostButtonRoutine || !_hostButtonRoutine->IsRunning())
        SetInteractable(hostRoomButton, true);
    ShowAllRooms();
    _searchRoom = true;
    _refreshRoomsRoutine = _routines.Start(RefreshRooms());
    // Back from a game in the same room: its popup, as last received.
    RoomPlayer* player = LocalRoomPlayer();
    if (_joinedRoom && player != nullptr && !IsBlank(player->matchId.Get()))
        JoinedRoom(*_joinedRoom);
}

void OnlineLobbyPage::OnHidden() {
    _searchRoom = false;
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

void OnlineLobbyPage::Update() { RefreshConnection(); }

void OnlineLobbyPage::StopRoutines() {
    if (_refreshRoomsRoutine) {
        _refreshRoomsRoutine->Stop();
        _refreshRoomsRoutine.reset();
        if (_hostButtonRoutine) {
            _hostButtonRoutine->Stop();
            _hostButtonRoutine.reset();
        }
    }
}

void OnlineLobbyPage::HostRoom() {
    SetInteractable(hostRoomButton, false);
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
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr || net->IsClientActive()) return;
    (void)net->StartClient();
    RefreshConnection();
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
    engine::ui::Element& row = engine::ui::Instantiate(roomTemplate, *roomsParent);
    if (UIRoomObject* object = row.GetComponent<UIRoomObject>()) object->Init(room);
    return row;
}

void OnlineLobbyPage::GetAllRoomResult(const std::vector<RoomPtr>& rooms) {
    ClearRoomResult();
    if (roomsParent == nullptr || !roomTemplate) return;
    for (const RoomPtr& room : rooms) {
        if (room == nullptr || room->roomStatus != RoomStatus::Waiting) continue;
        _createdRoomObjects.push_back(&CreateRoomObject(*room));
    }
}

void OnlineLobbyPage::JoinedRoom(const Room& room) {
    RoomPlayer* player = LocalRoomPlayer();
    if (player == nullptr || IsBlank(player->matchId.Get())) return;
    _joinedRoom = room;
    if (joinedRoomPopup.joinedRoomPopup != nullptr) joinedRoomPopup.joinedRoomPopup->SetShown(true);
    joinedRoomPopup.Init(room);
}

void OnlineLobbyPage::PlayerLeftRoom() {
    _joinedRoom.reset();
    if (joinedRoomPopup.joinedRoomPopup != nullptr)
        joinedRoomPopup.joinedRoomPopup->SetShown(false);
    joinedRoomPopup.Reset();
}

// ---- the connection line ----------------------------------------------------

std::string OnlineLobbyPage::StatusText(ConnectionStatus status, const std::string& server) {
    switch (status) {
        case ConnectionStatus::NoNetwork:
            return "Online play is not available";
        case ConnectionStatus::Connecting:
            return "Connecting to " + server + " ...";
        case ConnectionStatus::Connected:
            return "Connected to " + server;
        case ConnectionStatus::NoServer:
            return "No server at " + server;
    }
    return {};
}

void OnlineLobbyPage::RefreshConnection() {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    ConnectionStatus status = ConnectionStatus::NoNetwork;
    std::string server;
    if (net != nullptr) {
        server = net->serverAddress + ":" + std::to_string(net->port);
        if (!net->IsClientActive()) {
            status = ConnectionStatus::NoServer;
        } else if (net->Client()->IsConnected() && LocalRoomPlayer() != nullptr) {
            status = ConnectionStatus::Connected;
        } else {
            status = ConnectionStatus::Connecting;
        }
    }
    if (_statusKnown && status == _status) return;
    const bool wasConnected = _statusKnown && _status == ConnectionStatus::Connected;
    _status = status;
    _statusKnown = true;
    if (connectionText != nullptr) connectionText->text = StatusText(status, server);
    if (retryControl != nullptr) retryControl->SetShown(status == ConnectionStatus::NoServer);
    if (status == ConnectionStatus::Connected) {
        // The list is wanted as soon as there is someone to ask.
        if (_searchRoom) ShowAllRooms();
    } else if (wasConnected) {
        // The server's rooms are gone with the connection.
        ClearRoomResult();
        PlayerLeftRoom();
    }
}

}  // namespace ballfall
