#include "online/online_game_view.h"

#include "engine/world.h"

namespace ballfall {

OnlineGameView* OnlineGameView::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<OnlineGameView>() : nullptr;
}

engine::ui::Element* OnlineGameView::FindCell(std::int32_t row, std::int32_t column) {
    OnlineGameView* view = Current();
    if (view == nullptr || !view->getCell) return nullptr;
    engine::ui::Element* cell = view->getCell(row, column);
    return cell != nullptr && !cell->IsRemoved() ? cell : nullptr;
}

}  // namespace ballfall
