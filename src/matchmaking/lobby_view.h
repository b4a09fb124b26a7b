#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "matchmaking/room.h"

namespace engine {
class World;
}

namespace ballfall {

// The lobby screen as the room player's target calls see it. The lobby page
// (or a headless driver such as the bot) fills these hooks in; an empty hook
// does nothing. One per client world (a world service).
//
// Rooms passed in are the client's read-only snapshots: references to room
// players that this client does not see read as none.
struct LobbyView {
    // The player is in `room` (it hosted or joined it, or the room changed):
    // show or refresh the joined-room popup.
    std::function<void(const Room& room)> joinedRoom;
    // The answer to a room list request.
    std::function<void(const std::vector<RoomPtr>& rooms)> getAllRoomResult;
    // The player has left its room: hide and reset the joined-room popup.
    std::function<void()> playerLeftRoom;
    // The room's game begins. The lobby page sets this to its page switch;
    // whoever fills it must build the board and report ready (the local game
    // player's SetPlayerStatus(true)). Empty: nothing happens.
    std::function<void(const Room& room)> beginGame;
    // Every lobby call that arrives on this client, by name ("TargetJoinRoom",
    // "CatchError", "RpcLeftRoom", ...), before its own handling: a trace for
    // diagnostics and for drivers that need to tell the calls apart.
    std::function<void(std::string_view callName)> received;
    // The error code of a CatchError (a refused lobby request), after
    // `received`.
    std::function<void(const std::string& code)> caughtError;
    // The other member of the room lost its connection: its seat is held
    // for `secondsLeft` more seconds; 0 when it is back.
    std::function<void(std::int32_t secondsLeft)> memberAway;

    // The view of the current world; null when the world has none.
    [[nodiscard]] static LobbyView* Current();
};

// The client world's LobbyView, made when absent.
LobbyView& ConnectLobby(engine::World& world);

}  // namespace ballfall
