#include "screens/begin_game_page_switch.h"

#include "board/grid_utils.h"
#include "screens/page_accessor.h"
#include "views/grid_system.h"

namespace ballfall {

namespace {
constexpr const char* LobbyPageName = "OnlineLobby";
constexpr const char* OnlineGamePageName = "OnlineGamePages";
}  // namespace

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
            const bool whole = GridUtils::IsWholeBoard(room.width, room.height, room.grids);
            GridSystem* board = page.pageObject->GetComponentInChildren<GridSystem>();
            if (board == nullptr || !whole) continue;
            board->CreateGrids(room.width, room.height,
                               GridUtils::ToGridDimension(room.grids, room.width, room.height));
        }
    }
}

}  // namespace ballfall
