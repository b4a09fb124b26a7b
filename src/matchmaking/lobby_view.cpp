#include "matchmaking/lobby_view.h"

#include "board/grid_utils.h"
#include "engine/world.h"
#include "screens/grid_system.h"
#include "screens/page_accessor.h"

namespace ballfall {

inline constexpr const char* LobbyPageName = "OnlineLobby";
inline constexpr const char* OnlineGamePageName = "OnlineGamePages";

LobbyView* LobbyView::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<LobbyView>() : nullptr;
}

LobbyView& ConnectLobby(engine::World& world) {
    auto* view = world.FindService<LobbyView>();
    return view != nullptr ? *view : world.EmplaceService<LobbyView>();
}

void BeginGamePageSwitch(const Room& room) {
    PageAccessor* pages = PageAccessor::Singleton();
    if (pages == nullptr) return;
    for (const Pages& page : pages->pagesList) {
        if (page.pageObject == nullptr) continue;
        if (page.pageName == LobbyPageName) {
            page.pageObject->SetShown(false);
        } else if (page.pageName == OnlineGamePageName) {
            // Showing the page makes its board view the current one.
            page.pageObject->SetShown(true);
            const bool whole =
                room.width > 0 && room.height > 0 &&
                static_cast<std::size_t>(room.width) * static_cast<std::size_t>(room.height) ==
                    room.grids.size();
            GridSystem* board = page.pageObject->GetComponentInChildren<GridSystem>();
            if (board == nullptr || !whole) continue;
            board->CreateGrids(room.width, room.height,
                               GridUtils::ToGridDimension(room.grids, room.width, room.height));
        }
    }
}

}  // namespace ballfall
