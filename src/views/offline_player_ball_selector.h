#pragma once

#include <cstdint>
#include <vector>

#include "board/grid_info.h"
#include "engine/ui/components.h"

namespace ballfall {

// The view of the offline selector: it travels along the selector row of the
// current board view and takes the colour of the player to move.
class OfflinePlayerBallSelector : public engine::ui::Component {
public:
    // Configured: the tinted image and a tint per colour value (Purple..Red).
    engine::ui::Image* selectorImage = nullptr;
    std::vector<engine::ui::Color> playerColors;
    // Optional: an image that shows the colour's symbol, with a sprite and a
    // tint per colour value, for players who tell colours apart by shape.
    engine::ui::Image* symbolImage = nullptr;
    std::vector<engine::ui::Sprite> symbolSprites;
    std::vector<engine::ui::Color> symbolColors;

    [[nodiscard]] Vec2 GetPosses() const { return _posses; }
    void SetPosses(Vec2 value);
    void SetParent(std::int32_t i, std::int32_t j);
    // Tints the image with the colour of that colour value; others are ignored.
    void SetPlayerColor(std::int32_t colorIndex);
    // The colour value it shows, -1 before the first.
    [[nodiscard]] std::int32_t ColorIndex() const { return _colorIndex; }

protected:
    void OnCreated() override;

private:
    Vec2 _posses{-1.0f, -1.0f};
    std::int32_t _colorIndex = -1;
    engine::ui::Placement* _placement = nullptr;
};

// The selector view in the selector row of the current board view, or null.
OfflinePlayerBallSelector* CurrentSelectorView();

// Places a ball or selector view into cell (i, j) of the current board view:
// a child of that cell, centred, at scale 1. Does nothing without that cell.
// A view with a BoardMotion glides there from the neighbouring cell it was
// drawn in; from farther away (a portal) or from outside the board it jumps.
void PlaceInBoardCell(engine::ui::Element& element, std::int32_t i, std::int32_t j);

}  // namespace ballfall
