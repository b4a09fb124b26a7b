#include "online/game_player.h"

#include "online/player_manager.h"

namespace ballfall {

void GamePlayer::OnCreated() { playerManager = GetComponent<PlayerManager>(); }

}  // namespace ballfall
