#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/close_reason.h"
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
    // Optional: one line per place of the room (member, colour, which one is
    // you, who hosts), what the room waits for, and the last refusal.
    std::vector<engine::ui::Text*> memberTexts;
    engine::ui::Text* statusText = nullptr;
    engine::ui::Text* noticeText = nullptr;

    static constexpr const char* WaitingForSecondText = "Waiting for a second player";
    static constexpr const char* WaitingForHostText = "Waiting for the host to start";
    static constexpr const char* PickColorText = "Pick a colour";
    static constexpr const char* WaitingForColorText = "Waiting for the rival's colour";
    static constexpr const char* ReadyToStartText = "Ready: start the game";

    // Colours in use are locked; start is open exactly when the server would
    // begin the game for this client (StartAllowed).
    void Init(const Room& room);
    // The server begins a room's game for its host once the room is full and
    // every member has a colour.
    [[nodiscard]] static bool StartAllowed(const Room& room, const RoomPlayer* local);
    // The line of member `k` of `room` as `local` sees it.
    [[nodiscard]] static std::string MemberLine(const Room& room, std::size_t k,
                                                const RoomPlayer* local);
    [[nodiscard]] static std::string StatusLine(const Room& room, const RoomPlayer* local);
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

// How the lobby sees the connection to the server. Lost: it was connected
// and is not any more. Moving: on the way to another server of the cluster
// to join a room there.
// Reconnecting: lost, and on the way back to the seat the server holds.
// Closed: the server closed the connection on purpose and said why.
enum class ConnectionStatus {
    NoNetwork,
    Connecting,
    Connected,
    NoServer,
    Lost,
    Moving,
    Reconnecting,
    Closed
};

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
    // Optional: the last refusal while no popup shows; the line shown when
    // no room is listed.
    engine::ui::Text* noticeText = nullptr;
    engine::ui::Element* noRoomsHint = nullptr;
    // How many rows of the list show at once; the list scrolls over the rest.
    std::size_t visibleRows = 8;

    static constexpr const char* NoRoomsText = "No rooms yet — host one";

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
    // Moves the shown part of the room list by `rows` (down when positive).
    void ScrollRooms(int rows);
    [[nodiscard]] std::size_t FirstShownRow() const { return _firstRow; }

    // Server answers, through the LobbyView.
    void GetAllRoomResult(const std::vector<RoomPtr>& rooms);
    void JoinedRoom(const Room& room);
    void PlayerLeftRoom();
    // A refused request: its message on the popup when it shows, else on
    // the page.
    void ShowRefusal(const std::string& errorCode);
    void ClearNotice();
    // The rival's held seat in the waiting room (0: it is back), counted
    // down here; the popup's status line tells of it.
    void SetRivalAway(std::int32_t secondsLeft);
    // "Reconnecting…" while this client is on its way back to its seat,
    // "Rival reconnecting… N s" while the rival's seat is held, else empty.
    [[nodiscard]] std::string RoomConnectionNotice() const;
    // This client could not get back to its seat in the room, or in the
    // room's running game (which has ended as a departure).
    void SeatLost(bool inGame);
    static constexpr const char* SeatLostText = "Connection lost: you are out of the room";
    static constexpr const char* GameLostText = "Connection lost: you are out of the game";
    static constexpr const char* RoomServerGoneText = "The room's server did not answer";

    [[nodiscard]] const std::vector<engine::ui::Element*>& RoomRows() const {
        return _createdRoomObjects;
    }
    [[nodiscard]] ConnectionStatus Status() const { return _status; }
    // The text of a connection state towards `server` (HOST:PORT); for
    // Closed, what the server said (`reason`).
    [[nodiscard]] static std::string StatusText(
        ConnectionStatus status, const std::string& server,
        engine::CloseReason reason = engine::CloseReason::None);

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
    void ShowRows();
    // The popup's status line and start control, with the connection notice.
    void RefreshRoomNotice();

    std::vector<engine::ui::Element*> _createdRoomObjects;
    std::optional<engine::RoutineHandle> _hostButtonRoutine;
    bool _searchRoom = false;
    std::optional<engine::RoutineHandle> _refreshRoomsRoutine;
    // The room of the last JoinedRoom, so that coming back from a game shows
    // the room again.
    std::optional<Room> _joinedRoom;
    ConnectionStatus _status = ConnectionStatus::NoNetwork;
    engine::CloseReason _closeReason = engine::CloseReason::None;
    bool _statusKnown = false;
    bool _everConnected = false;
    std::size_t _firstRow = 0;
    double _rivalBackBy = 0.0;  // world time; 0: the rival is not away
    std::string _shownRoomNotice;
    engine::RoutineHost _routines;
};

// The local client's room player, or null before the server has given one.
[[nodiscard]] RoomPlayer* LocalRoomPlayer();

}  // namespace ballfall
