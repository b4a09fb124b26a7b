#pragma once

#include "matchmaking/room.h"

namespace ballfall {

// The client's answer to a room's game beginning: hides the page registered
// as "OnlineLobby", shows "OnlineGamePages" and builds the board view on that
// page from the room's cells, which reports this client ready. A room whose
// board is not whole builds nothing (and so reports nothing). The lobby page
// puts this into the lobby view's begin-game hook.
void BeginGamePageSwitch(const Room& room);

}  // namespace ballfall
