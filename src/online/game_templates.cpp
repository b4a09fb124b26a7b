#include "online/game_templates.h"

#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/turn_manager.h"

namespace ballfall {

std::string PlayerBallTemplateName(RoomPlayerColor color) {
    return "PlayerBall." + std::string(ColorName(color));
}

void RegisterGameTemplates(engine::NetworkManager& manager, const OnlineGameLook& look) {
    manager.RegisterTemplate(std::string(TurnManagerTemplateName), [](engine::NetworkObject& o) {
        o.AddComponent<TurnManager>();
        o.AddComponent<engine::MatchComponent>();
    });
    manager.RegisterTemplate(std::string(BallSelectorTemplateName),
                             [look](engine::NetworkObject& o) {
                                 o.AddComponent<PlayerBallSelector>(look.selectorView);
                                 o.AddComponent<engine::MatchComponent>();
                             });
    for (std::size_t c = 0; c < look.ballViews.size(); ++c) {
        const auto color = static_cast<RoomPlayerColor>(c);
        manager.RegisterTemplate(PlayerBallTemplateName(color),
                                 [view = look.ballViews[c]](engine::NetworkObject& o) {
                                     o.AddComponent<PlayerBall>(view);
                                     o.AddComponent<engine::MatchComponent>();
                                 });
    }
}

}  // namespace ballfall
