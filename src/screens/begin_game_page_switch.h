#pragma once

#include "matchmaking/room.h"

namespace ballfall {

// The client's answer to a room's game beginning: hides the page registered
// as "OnlineLobby", shows "OnlineGamePages" and builds the board view on that
// page from the room's cells, which reports this client ready. A room whose
// board is not whole builds nothing (and so reports nothing). The lobby page
// puts this into the lobby view's begin-game hook.
void BeginGamePageSwitch(const Room& room);

// The page switch when a dropped client has its seat back: in a running
// game, the online game page with its board built anew from the room's
// cells as they stand (no ready report: the game has its report); else the
// lobby, whose joined-room popup the room change that follows refreshes.
// The lobby page puts this into the seat resumer's hook.
void ResumePageSwitch(const Room& room, bool inGame);

}  // namespace ballfall
