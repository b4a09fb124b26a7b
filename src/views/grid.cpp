/*
 * Turns the flags of one cell record into a background sprite and an arrow. The setters overwrite
 * the same background and some read flags set by earlier ones, so Apply must run them in its fixed
 * order.
 */
#include "views/grid.h"

#include "engine/world.h"

namespace ballfall {

void Grid::SetIsSelectorObject(bool value) {
    _isSelectorObject = value;
    if (gridImage) gridImage->enabled = !value;
}

void Grid::SetIsObstacle(bool value) {
    _isObstacleObject = value;
    SetBackground(value ? obstacleSprite : defaultSprite);
}

void Grid::SetIsRotateObject(bool value) {
    _isRotateObject = value;
    if (value) {
        const auto count = static_cast<std::int32_t>(rotateSpriteList.size());
        // An empty list is a configuration fault; the background stays as it is.
        if (count > 0) {
            const std::int32_t index = engine::World::Current().Rng().Range(0, count);
            SetBackground(rotateSpriteList[static_cast<std::size_t>(index)]);
        }
        // Gives a direction even without a record; Apply replaces it with the record's own right
        // after. Each Apply to a rotate cell still draws random numbers and may change its
        // background.
        SetRandomRotate();
    }
    if (rotateImage) rotateImage->enabled = _isRotateObject;
}

void Grid::SetIsPortalObject(bool value) {
    _isPortalObject = value;
    // The portal look never covers an obstacle, a rotate cell or the selector row.
    if (_isObstacleObject || _isRotateObject || _isSelectorObject) return;
    SetBackground(value ? portalSprite : defaultSprite);
}

void Grid::SetRotate(Rotates rotate) {
    // The flag must be set first, or the direction is dropped.
    if (!_isRotateObject) return;
    _rotate = rotate;
    if (rotateImage) {
        rotateImage->GetElement().placement.rotation =
            rotate == Rotates::Right ? RightArrowRotation : LeftArrowRotation;
    }
}

void Grid::SetRotateReverse() { SetRotate(Flipped(_rotate)); }

void Grid::SetRandomRotate() {
    const std::int32_t draw = engine::World::Current().Rng().Range(0, 2);
    SetRotate(draw == 0 ? Rotates::Left : Rotates::Right);
}

void Grid::Apply(const GridInfo& record) {
    SetIsSelectorObject(record.isSelectorObject);
    SetIsObstacle(record.isObstacleObject);
    SetIsRotateObject(record.isRotateObject);
    // Must follow SetIsRotateObject, whose random direction would otherwise win.
    SetRotate(record.rotate);
    SetIsPortalObject(record.isPortalObject);
}

void Grid::SetBackground(const engine::ui::Sprite& sprite) {
    if (gridImage) gridImage->sprite = sprite;
}

}  // namespace ballfall
