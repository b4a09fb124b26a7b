/*
 * Finds the lobby hooks held as a world service, creating them on the first connect so that later
 * callers share them.
 */
#include "matchmaking/lobby_view.h"

#include "engine/world.h"

namespace ballfall {

LobbyView* LobbyView::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<LobbyView>() : nullptr;
}

LobbyView& ConnectLobby(engine::World& world) {
    auto* view = world.FindService<LobbyView>();
    return view != nullptr ? *view : world.EmplaceService<LobbyView>();
}

}  // namespace ballfall
