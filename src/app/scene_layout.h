#pragma once

#include "engine/math.h"

namespace ballfall {

struct ClientScene;

// How the client's pages fit a screen of any shape. Portrait screens get the
// 540 x 960 page; landscape screens get layout units 760 high and as wide as
// the screen, where the game pages lie sideways (the board on the left, the
// turn line, scores and controls on the right) and the other pages keep
// their column, fitted to the height and centred.
namespace layout {

inline constexpr engine::Vec2 PortraitSize{540.0f, 960.0f};
inline constexpr float LandscapeHeight = 760.0f;

// The layout units for an output of this many pixels.
[[nodiscard]] engine::Vec2 ReferenceSizeFor(engine::Vec2 outputPixels);
[[nodiscard]] bool IsLandscape(engine::Vec2 referenceSize);

// Places the pages' columns and the game pages' parts for a root of this size.
void ArrangeScene(ClientScene& scene, engine::Vec2 referenceSize);

}  // namespace layout
}  // namespace ballfall
