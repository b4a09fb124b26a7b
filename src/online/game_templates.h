#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/net/network_manager.h"
#include "engine/ui/element.h"
#include "matchmaking/room.h"

namespace ballfall {

// Names of the online game's object templates. Both ends register the same.
inline constexpr std::string_view TurnManagerTemplateName = "TurnManager";
inline constexpr std::string_view BallSelectorTemplateName = "PlayerBallSelector";
// The ball template of a playable colour ("PlayerBall.Purple" ...).
[[nodiscard]] std::string PlayerBallTemplateName(RoomPlayerColor color);

// What the client copies of balls and the selector look like: the offline
// game's view templates, one per ball colour (indexed by colour value, each
// carrying an OfflinePlayerBall) and the selector's (carrying an
// OfflinePlayerBallSelector with its tints). Without them a client shows
// nothing, as a headless one does.
struct OnlineGameLook {
    std::array<engine::ui::Template, 4> ballViews;
    engine::ui::Template selectorView;
};

// Registers the turn manager, selector and ball templates, each with a match
// component (TurnManager / PlayerBallSelector / PlayerBall at index 0, the
// match component at 1).
void RegisterGameTemplates(engine::NetworkManager& manager, const OnlineGameLook& look = {});

}  // namespace ballfall
