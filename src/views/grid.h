#pragma once

#include <vector>

#include "board/grid_info.h"
#include "engine/ui/components.h"

namespace ballfall {

// One cell view of a board view: shows what one cell record is (selector row,
// obstacle, rotate cell with its arrow, portal or plain cell). Each flag
// setter redraws the cell at once, and several write the same background, so
// the look depends on the order in which they run; `Apply` runs them in the
// board view's order.
class Grid : public engine::ui::Component {
public:
    // Arrow turn of a rotate cell, degrees about the axis out of the screen.
    static constexpr float LeftArrowRotation = 90.0f;
    static constexpr float RightArrowRotation = -90.0f;

    // Configured by the cell template. The images sit in the cell's own subtree.
    engine::ui::Image* gridImage = nullptr;
    engine::ui::Image* rotateImage = nullptr;
    // Copied from the record when the cell is created; only shown, never read.
    Vec2 gridPos;
    engine::ui::Sprite obstacleSprite;
    engine::ui::Sprite defaultSprite;
    std::vector<engine::ui::Sprite> rotateSpriteList;
    engine::ui::Sprite portalSprite;

    [[nodiscard]] bool GetIsSelectorObject() const { return _isSelectorObject; }
    void SetIsSelectorObject(bool value);
    [[nodiscard]] bool GetIsObstacle() const { return _isObstacleObject; }
    void SetIsObstacle(bool value);
    [[nodiscard]] bool GetIsRotateObject() const { return _isRotateObject; }
    void SetIsRotateObject(bool value);
    [[nodiscard]] bool GetIsPortalObject() const { return _isPortalObject; }
    void SetIsPortalObject(bool value);
    [[nodiscard]] Rotates GetRotate() const { return _rotate; }

    // Turns the arrow of a rotate cell; does nothing on any other cell.
    void SetRotate(Rotates rotate);
    void SetRotateReverse();

    // The record's flags in the board view's order: selector, obstacle,
    // rotate, direction, portal.
    void Apply(const GridInfo& record);

private:
    void SetRandomRotate();
    void SetBackground(const engine::ui::Sprite& sprite);

    bool _isSelectorObject = false;
    bool _isObstacleObject = false;
    bool _isRotateObject = false;
    bool _isPortalObject = false;
    Rotates _rotate = Rotates::Left;
};

}  // namespace ballfall
