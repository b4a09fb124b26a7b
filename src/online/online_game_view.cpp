/*
 * Finds the current world's game page hooks and prepares a client world for online play.
 */
#include "online/online_game_view.h"

#include "engine/world.h"
#include "online/game_player.h"
#include "online/player_manager.h"
#include "views/grid_system.h"

namespace ballfall {

OnlineGameView* OnlineGameView::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<OnlineGameView>() : nullptr;
}

OnlineGameView& ConnectOnlineClient(engine::World& world) {
    auto* report = world.FindService<BoardReadyReport>();
    // An existing report is reused and only its hook is replaced.
    if (report == nullptr) report = &world.EmplaceService<BoardReadyReport>();
    report->setPlayerStatus = [](bool status) {
        PlayerManager* manager = PlayerManager::Singleton();
        // Looked up when the report fires, so it is dropped while there is no local game player.
        if (manager != nullptr && manager->gamePlayer != nullptr) {
            manager->gamePlayer->SetPlayerStatus(status);
        }
    };
    auto* view = world.FindService<OnlineGameView>();
    // A view already present is returned with its hooks intact.
    return view != nullptr ? *view : world.EmplaceService<OnlineGameView>();
}

}  // namespace ballfall
