#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/network_manager.h"
#include "engine/ui/element.h"
#include "engine/ui/types.h"
#include "matchmaking/room.h"

namespace ballfall {

// Names of the online game's object templates. Both ends register the same.
inline constexpr std::string_view TurnManagerTemplateName = "TurnManager";
inline constexpr std::string_view BallSelectorTemplateName = "PlayerBallSelector";
// The ball template of a playable colour ("PlayerBall.Purple" ...).
[[nodiscard]] std::string PlayerBallTemplateName(RoomPlayerColor color);

// What the client copies of balls and the selector look like: a view template
// per ball colour (indexed by colour value), the selector's, and the
// selector's tint per colour value. The server registers none.
struct OnlineGameLook {
    std::array<engine::ui::Template, 4> ballViews;
    engine::ui::Template selectorView;
    std::vector<engine::ui::Color> selectorColors;
};

// Registers the turn manager, selector and ball templates, each with a match
// component (TurnManager / PlayerBallSelector / PlayerBall at index 0, the
// match component at 1).
void RegisterGameTemplates(engine::NetworkManager& manager, const OnlineGameLook& look = {});

}  // namespace ballfall
