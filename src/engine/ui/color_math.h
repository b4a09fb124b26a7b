#pragma once

#include <array>

#include "engine/ui/types.h"

// Colour measures for checking a palette: how far apart two colours look
// (CIELAB ΔE, also as seen with a colour-vision deficiency) and how well text
// reads on a background (the WCAG contrast ratio).
namespace engine::ui::color {

// The three common dichromacies, simulated at full severity with the
// matrices of Machado, Oliveira and Fernandes (2009), applied to linear RGB.
enum class Vision { Typical, Protanopia, Deuteranopia, Tritanopia };
inline constexpr std::array<Vision, 4> AllVisions = {Vision::Typical, Vision::Protanopia,
                                                     Vision::Deuteranopia, Vision::Tritanopia};
[[nodiscard]] const char* VisionName(Vision vision);

struct Lab {
    double l = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// sRGB (alpha ignored) to CIELAB under D65, as seen with `vision`.
[[nodiscard]] Lab ToLab(Color color, Vision vision = Vision::Typical);
// CIE76 colour difference: the Euclidean distance in CIELAB.
[[nodiscard]] double DeltaE(Color a, Color b, Vision vision = Vision::Typical);

// WCAG 2 relative luminance (0 black .. 1 white) and contrast ratio (1 .. 21).
[[nodiscard]] double RelativeLuminance(Color color);
[[nodiscard]] double ContrastRatio(Color a, Color b);

// Of two text colours, the one that reads better on `background`.
[[nodiscard]] Color BetterTextColor(Color background, Color light, Color dark);

}  // namespace engine::ui::color
