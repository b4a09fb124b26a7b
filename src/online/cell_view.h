#pragma once

#include <cstdint>
#include <memory>

#include "engine/ui/element.h"

namespace ballfall {

// The on-screen part of a client copy of a ball or the selector: made from
// its template inside the first board cell it is placed in, moved from cell
// to cell after that, and gone for good once it or any element above it (the
// cell, at a board reset) is removed. Whoever removes it second finds nothing
// to remove.
class CellView {
public:
    CellView() = default;
    explicit CellView(engine::ui::Template viewTemplate) : _template(std::move(viewTemplate)) {}

    // Makes the view a child of the current board's cell [row, column], at
    // anchored position (0, 0) and local scale (1, 1, 1); creates it there
    // first when there is none yet. False, changing nothing, when there is no
    // such cell (no board, or a position off the board) or nothing to create.
    bool PlaceIn(std::int32_t row, std::int32_t column);

    // The view; null before it is created and once it is removed.
    [[nodiscard]] engine::ui::Element* Get() const;
    // Removes the view if it is still there.
    void Remove();

private:
    engine::ui::Template _template;
    std::weak_ptr<engine::ui::Element> _element;
};

}  // namespace ballfall
