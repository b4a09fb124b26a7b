#include "matchmaking/room_player.h"

#include "online/player_manager.h"

namespace ballfall {

void RoomPlayer::OnCreated() { playerManager = GetComponent<PlayerManager>(); }

}  // namespace ballfall
