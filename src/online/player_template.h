#pragma once

#include <string_view>

#include "engine/net/network_manager.h"

namespace ballfall {

// Name of the player object template: one per connection.
inline constexpr std::string_view PlayerTemplateName = "Player";

// Registers the player template (PlayerManager, RoomPlayer, GamePlayer and a
// match component, in that index order) and makes it the per-connection one.
void RegisterPlayerTemplate(engine::NetworkManager& manager);

}  // namespace ballfall
