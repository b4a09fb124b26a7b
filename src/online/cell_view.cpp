#include "online/cell_view.h"

#include "online/online_game_view.h"

namespace ballfall {

namespace {
// Removal of an element takes effect at the end of the frame; until then the
// element and its children still hang in the tree, so look up the chain.
bool IsGone(const engine::ui::Element& element) {
    for (const engine::ui::Element* e = &element; e != nullptr; e = e->Parent()) {
        if (e->IsRemoved()) return true;
    }
    return false;
}
}  // namespace

bool CellView::PlaceIn(std::int32_t row, std::int32_t column) {
    engine::ui::Element* cell = OnlineGameView::FindCell(row, column);
    if (cell == nullptr || IsGone(*cell)) return false;
    engine::ui::Element* view = Get();
    if (view == nullptr) {
        if (!_template) return false;
        view = &engine::ui::Instantiate(_template, *cell);
        _element = view->weak_from_this();
    } else if (view->Parent() != cell) {
        view->SetParent(*cell);
    }
    view->placement.position = Vec2(0.0f, 0.0f);
    view->placement.scale = Vec3::One();
    return true;
}

engine::ui::Element* CellView::Get() const {
    std::shared_ptr<engine::ui::Element> view = _element.lock();
    if (!view || IsGone(*view)) return nullptr;
    return view.get();
}

void CellView::Remove() {
    if (engine::ui::Element* view = Get()) view->Remove();
    _element.reset();
}

}  // namespace ballfall
