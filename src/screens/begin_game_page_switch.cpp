#include "screens/begin_game_page_switch.h"

#include "board/grid_utils.h"
#include "screens/page_accessor.h"
#include "views/grid_system.h"

namespace ballfall {

namespace {
constexpr const char* LobbyPageName = "OnlineLobby";
constexpr const char* OnlineGamePageName = "OnlineGamePages";

// Shows the online game page (or the lobby) and hides the other one; on
// the game page, `build` makes its board.
template <class Build>
void SwitchPages(bool toGame, Build build) {
    PageAccessor* pages = PageAccessor::Singleton();
    if (pages == nullptr) return;
    for (const Pages& page : pages->pagesList) {
        if (page.pageObject == nullptr) continue;
        if (page.pageName == LobbyPageName) {
            page.pageObject->SetShown(!toGame);
        } else if (page.pageName == OnlineGamePageName) {
            // Showing the page makes its board view the current one.
            page.pageObject->SetShown(toGame);
            GridSystem* board = page.pageObject->GetComponentInChildren<GridSystem>();
            if (toGame && board != nullptr) build(*board);
        }
    }
}

}  // namespace

void BeginGamePageSwitch(const Room& room) {
    SwitchPages(true, [&room](GridSystem& board) {
        if (!GridUtils::IsWholeBoard(room.width, room.height, room.grids)) return;
        board.CreateGrids(room.width, room.height,
                          GridUtils::ToGridDimension(room.grids, room.width, room.height));
    });
}

void ResumePageSwitch(const Room& room, bool inGame) {
    SwitchPages(inGame, [&room](GridSystem& board) {
        board.Reset();
        if (!GridUtils::IsWholeBoard(room.width, room.height, room.grids)) return;
        board.CreateGrids(room.width, room.height,
                          GridUtils::ToGridDimension(room.grids, room.width, room.height), {});
    });
}

}  // namespace ballfall
