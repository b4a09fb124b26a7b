#pragma once

#include <map>
#include <memory>

#include "engine/ui/element.h"
#include "online/game_templates.h"

namespace engine {
class World;
}
namespace engine::ads {
class AdSdk;
}
namespace engine::ui {
class UiRoot;
}  // namespace engine::ui

namespace engine {
class Settings;
}

namespace ballfall {

class OfflineGameManager;

// The pages of the client scene, for the program's wiring and for tests.
struct ClientScene {
    engine::World* world = nullptr;
    engine::ui::Element* homePage = nullptr;
    engine::ui::Element* colorPage = nullptr;
    engine::ui::Element* offlineGamePage = nullptr;
    OfflineGameManager* offlineGameManager = nullptr;
    engine::ui::Element* lobbyPage = nullptr;
    engine::ui::Element* onlineGamePage = nullptr;
    // The world's settings store when it has one (the program's does; it
    // remembers the computer's level).
    engine::Settings* settings = nullptr;
    engine::ui::Element* howToPlayPage = nullptr;
    // The portrait placements of what a landscape layout moves (scene_layout.h).
    std::map<engine::ui::Element*, engine::ui::Placement> portraitPlacements;
};

// The online pages of the scene (online_scene.cpp): the lobby with its
// connection line, room list, host field and joined-room popup, and the
// online game page with its board, controls, score line and result popup.
void BuildLobbyPage(engine::ui::Element& page, ClientScene& scene);
void BuildOnlineGamePage(engine::ui::Element& page, ClientScene& scene);

// Builds the client's screens from templates: the ad manager (with the
// platform's SDK, null on a desktop), the page registry, the home page with
// "Play vs computer" and "Play online", the colour choice, the offline game
// page with its board, controls, keys, score line and result popup, the
// online lobby and the online game page. The home page shows.
ClientScene BuildClientScene(engine::World& world, engine::ui::UiRoot& root,
                             std::shared_ptr<engine::ads::AdSdk> adSdk = nullptr);

// How the online game's ball and selector copies look: the offline game's
// ball and selector templates.
[[nodiscard]] OnlineGameLook ClientGameLook();

}  // namespace ballfall
