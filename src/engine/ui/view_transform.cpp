/*
 * Scales a layout to a window without distorting it, and picks a window size that fits the space
 * available.
 */
#include "engine/ui/view_transform.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

ViewTransform ViewTransform::Fit(Vec2 layoutSize, Vec2 windowSize) {
    ViewTransform transform;
    if (layoutSize.x <= 0.0f || layoutSize.y <= 0.0f || windowSize.x <= 0.0f ||
        windowSize.y <= 0.0f) {
        return transform;  // nothing sensible to fit; keep the identity
    }
    // The tighter axis decides: 540 by 960 in a 1080 by 1080 window gives 1.125, and the offset
    // centres the rest, 236.25 on each side.
    transform.scale = std::min(windowSize.x / layoutSize.x, windowSize.y / layoutSize.y);
    transform.offset = Vec2{(windowSize.x - layoutSize.x * transform.scale) * 0.5f,
                            (windowSize.y - layoutSize.y * transform.scale) * 0.5f};
    return transform;
}

Vec2 FitWindowSize(Vec2 layoutSize, Vec2 available, float maxScale) {
    if (layoutSize.x <= 0.0f || layoutSize.y <= 0.0f) return layoutSize;
    float scale = maxScale;
    // An unknown or empty space sets no limit, leaving `maxScale` alone.
    if (available.x > 0.0f && available.y > 0.0f) {
        scale = std::min({maxScale, available.x / layoutSize.x, available.y / layoutSize.y});
    }
    return {std::floor(layoutSize.x * scale), std::floor(layoutSize.y * scale)};
}

}  // namespace engine::ui
