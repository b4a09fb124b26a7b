#pragma once

#include "engine/math.h"
#include "engine/ui/types.h"

namespace engine::ui {

// Maps the UI's layout units onto a window's pixels: the layout is scaled
// uniformly to the largest size that fits and centred, leaving bars on two
// sides when the window's proportions differ (letterboxing).
struct ViewTransform {
    float scale = 1.0f;
    Vec2 offset{0.0f, 0.0f};

    // The transform that fits `layoutSize` into a window of `windowSize` pixels.
    [[nodiscard]] static ViewTransform Fit(Vec2 layoutSize, Vec2 windowSize);

    [[nodiscard]] Vec2 ToWindow(Vec2 layoutPoint) const {
        return {offset.x + layoutPoint.x * scale, offset.y + layoutPoint.y * scale};
    }
    [[nodiscard]] Rect ToWindow(const Rect& layoutRect) const {
        return {offset.x + layoutRect.x * scale, offset.y + layoutRect.y * scale,
                layoutRect.width * scale, layoutRect.height * scale};
    }
    [[nodiscard]] Vec2 ToLayout(Vec2 windowPoint) const {
        return {(windowPoint.x - offset.x) / scale, (windowPoint.y - offset.y) / scale};
    }
    // A touch position given as fractions of the window (0..1) in layout units.
    [[nodiscard]] Vec2 NormalizedToLayout(Vec2 normalized, Vec2 windowSize) const {
        return ToLayout({normalized.x * windowSize.x, normalized.y * windowSize.y});
    }
};

// The window size of phone proportions (the layout's own) that fits inside
// `available` pixels, at most `maxScale` times the layout size.
[[nodiscard]] Vec2 FitWindowSize(Vec2 layoutSize, Vec2 available, float maxScale = 1.0f);

}  // namespace engine::ui
