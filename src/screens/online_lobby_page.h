#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/routines.h"
#include "engine/ui/components.h"
#include "matchmaking/room.h"

namespace ballfall {

class RoomPlayer;

// The popup of the room the player is in: a colour button per colour value
// (Purple 0, Yellow 1, Blue 2, Red 3) and the start control. Configured with
// the lobby page.
struct JoinedRoomPopup {
    engine::ui::Element* joinedRoomPopup = nullptr;
    std::vector<engine::ui::Button*> colorButtons;
    engine::ui::Button* startButton = nullptr;
    // Optional: shows the room's name.
    engine::ui::Text* roomNameText = nullptr;

    // Colours in use are locked; start opens to the host of a full room once
    // every member has a colour, and is left as it was while one has none.
    void Init(const Room& room);
    // Every colour open again, start locked.
    void Reset();
};

// One row of the room list: the room's name and its join control.
class UIRoomObject : public engine::ui::Component {
public:
    // Configured by the row template.
    engine::ui::Text* roomNameText = nullptr;
    engine::ui::Image* roomStatusImage = nullptr;
    engine::ui::Button* roomJoinButton = nullptr;

    void Init(const Room& room);
    // Asks to join the row's room; a full or playing room locks the button
    // instead and sends nothing.
    void JoinRoom();
    [[nodiscard]] const Room& ShownRoom() const { return _room; }

private:
    Room _room;
};

// How the lobby sees the connection to the server.
enum class ConnectionStatus { NoNetwork, Connecting, Connected, NoServer };

// The online lobby: the server's open rooms, refreshed every 5 s while the
// page shows, hosting, joining, colours, leaving and starting. Every action
// is a command of the local room player; every change comes from the
// server's answers through the world's LobbyView. The page also shows the
// state of the connection, so that a missing server never reads as an empty
// room list.
class OnlineLobbyPage : public engine::ui::Component {
public:
    static constexpr engine::WaitSeconds HostButtonTime{1.0f};
    static constexpr engine::WaitSeconds RoomsRefreshTime{5.0f};

    ~OnlineLobbyPage() override;

    // The live lobby page of the current world, or null.
    [[nodiscard]] static OnlineLobbyPage* Singleton();

    // Configured.
    engine::ui::TextInput* hostedRoomNameInput = nullptr;
    engine::ui::Button* hostRoomButton = nullptr;
    JoinedRoomPopup joinedRoomPopup;
    engine::ui::Element* roomsParent = nullptr;
    engine::ui::Template roomTemplate;
    // The connection line and the control that tries again after a failure.
    engine::ui::Text* connectionText = nullptr;
    engine::ui::Element* retryControl = nullptr;

    // Control handlers.
    void HostRoom();
    void SelectColorPurple() { SelectColor(RoomPlayerColor::Purple); }
    void SelectColorYellow() { SelectColor(RoomPlayerColor::Yellow); }
    void SelectColorBlue() { SelectColor(RoomPlayerColor::Blue); }
    void SelectColorRed() { SelectColor(RoomPlayerColor::Red); }
    void SelectColor(RoomPlayerColor color);
    void StartGame();
    void LeftRoom();
    void ShowAllRooms();
    // Starts connecting again after the server could not be reached.
    void Reconnect();

    // Server answers, through the LobbyView.
    void GetAllRoomResult(const std::vector<RoomPtr>& rooms);
    void JoinedRoom(const Room& room);
    void PlayerLeftRoom();

    [[nodiscard]] const std::vector<engine::ui::Element*>& RoomRows() const {
        return _createdRoomObjects;
    }
    [[nodiscard]] ConnectionStatus Status() const { return _status; }
    // The text of a connection state towards `server` (HOST:PORT).
    [[nodiscard]] static std::string StatusText(ConnectionStatus status, const std::string& server);

protected:
    void OnCreated() override;
    void OnShown() override;
    void OnHidden() override;
    void OnRemoved() override;
    void Update() override;

private:
    engine::Routine SetHosButtonInteractable(bool status);
    engine::Routine RefreshRooms();
    void ClearRoomResult();
    engine::ui::Element& CreateRoomObject(const Room& room);
    void StopRoutines();
    void RefreshConnection();

    std::vector<engine::ui::Element*> _createdRoomObjects;
    std::optional<engine::RoutineHandle> _hostButtonRoutine;
    bool _searchRoom = false;
    std::optional<engine::RoutineHandle> _refreshRoomsRoutine;
    // The room of the last JoinedRoom, so that coming back from a game shows
    // the room again.
    std::optional<Room> _joinedRoom;
    ConnectionStatus _status = ConnectionStatus::NoNetwork;
    bool _statusKnown = false;
    engine::RoutineHost _routines;
};

// The local client's room player, or null before the server has given one.
[[nodiscard]] RoomPlayer* LocalRoomPlayer();

}  // namespace ballfall
