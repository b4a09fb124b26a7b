/*
 * Tells the network manager how to build the online game's objects, one builder function per
 * template name, with the views captured at registration. TakeTurnBalls later compares a ball's
 * template name with PlayerBallTemplateName to find the turn player's balls, so both must use that
 * function.
 */
#include "online/game_templates.h"

#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/turn_manager.h"

namespace ballfall {

std::string PlayerBallTemplateName(RoomPlayerColor color) {
    return "PlayerBall." + std::string(ColorName(color));
}

namespace {
// One copy of a view template for every object made with it; none without.
std::shared_ptr<const engine::ui::Template> Shared(const engine::ui::Template& view) {
    // An empty template becomes a null pointer, which PlayerBall takes as having no view.
    return view ? std::make_shared<const engine::ui::Template>(view) : nullptr;
}
}  // namespace

void RegisterGameTemplates(engine::NetworkManager& manager, const OnlineGameLook& look) {
    manager.RegisterTemplate(std::string(TurnManagerTemplateName), [](engine::NetworkObject& o) {
        o.AddComponent<TurnManager>();
        o.AddComponent<engine::MatchComponent>();
    });
    manager.RegisterTemplate(std::string(BallSelectorTemplateName),
                             [view = Shared(look.selectorView)](engine::NetworkObject& o) {
                                 o.AddComponent<PlayerBallSelector>(view);
                                 o.AddComponent<engine::MatchComponent>();
                             });
    // The array index is the colour value. A colour with an empty view is still registered, so its
    // balls can be spawned without one.
    for (std::size_t c = 0; c < look.ballViews.size(); ++c) {
        const auto color = static_cast<RoomPlayerColor>(c);
        manager.RegisterTemplate(PlayerBallTemplateName(color),
                                 [view = Shared(look.ballViews[c])](engine::NetworkObject& o) {
                                     o.AddComponent<PlayerBall>(view);
                                     o.AddComponent<engine::MatchComponent>();
                                 });
    }
}

}  // namespace ballfall
