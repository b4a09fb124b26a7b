#include "online/player_template.h"

#include "matchmaking/match_id.h"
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
    // A player object in no room (as created, and after every departure) is
    // seen by its own client only: players in the lobby never need each
    // other's objects, and thousands of them would otherwise each receive
    // all the others'.
    manager.limits.ownerOnlyMatches = {engine::Guid::Empty(), Utils::ToGuid("")};
}

}  // namespace ballfall
