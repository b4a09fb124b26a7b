#include "online/player_template.h"

#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/player_manager.h"

namespace ballfall {

void RegisterPlayerTemplate(engine::NetworkManager& manager) {
    manager.RegisterTemplate(std::string(PlayerTemplateName), [](engine::NetworkObject& object) {
        object.AddComponent<PlayerManager>();
        object.AddComponent<RoomPlayer>();
        object.AddComponent<GamePlayer>();
        object.AddComponent<engine::MatchComponent>();
    });
    manager.SetPlayerTemplate(std::string(PlayerTemplateName));
}

}  // namespace ballfall
