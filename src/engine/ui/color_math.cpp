/*
 * Turns 8-bit sRGB colours into numbers that a palette check can compare. Both measures start by
 * undoing the sRGB curve. The perceptual one then optionally simulates a colour-vision deficiency,
 * goes through XYZ to Lab and takes a distance; the contrast one weighs the linear channels into a
 * luminance and takes a ratio. Everything is a pure function without shared state.
 */
#include "engine/ui/color_math.h"

#include <algorithm>
#include <cmath>

namespace engine::ui::color {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes, "A Physiologically-based Model for
// Simulation of Color Vision Deficiency" (IEEE TVCG 2009), severity 1.0.
constexpr Matrix Protan{{{0.152286, 1.052583, -0.204868},
                         {0.114503, 0.786281, 0.099216},
                         {-0.003882, -0.048116, 1.051998}}};
// Each row of these matrices sums to 1 within rounding, so greys stay grey under every simulated
// deficiency.
constexpr Matrix Deutan{{{0.367322, 0.860646, -0.227968},
                         {0.280085, 0.672501, 0.047413},
                         {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix Tritan{{{1.255528, -0.076749, -0.178779},
                         {-0.078411, 0.930809, 0.147602},
                         {0.004733, 0.691367, 0.303900}}};

double Linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::array<double, 3> LinearRgb(Color color, Vision vision) {
    std::array<double, 3> rgb{Linear(color.r), Linear(color.g), Linear(color.b)};
    const Matrix* matrix = vision == Vision::Protanopia     ? &Protan
                           : vision == Vision::Deuteranopia ? &Deutan
                           : vision == Vision::Tritanopia   ? &Tritan
                                                            : nullptr;
    if (!matrix) return rgb;
    std::array<double, 3> seen{};
    for (std::size_t row = 0; row < 3; ++row) {
        double sum = 0.0;
        for (std::size_t column = 0; column < 3; ++column)
            sum += (*matrix)[row][column] * rgb[column];
        // Negative coefficients can push a channel out of range: pure blue under Protan gives red
        // -0.204868, which becomes 0.
        seen[row] = std::clamp(sum, 0.0, 1.0);
    }
    return seen;
}

// The linear branch avoids the cube root's steep slope near zero. The branches meet at Epsilon,
// where both give 24/116, and t = 0 gives 16/116, which makes the lightness of black exactly 0.
double LabF(double t) {
    constexpr double Epsilon = 216.0 / 24389.0;
    constexpr double Kappa = 24389.0 / 27.0;
    return t > Epsilon ? std::cbrt(t) : (Kappa * t + 16.0) / 116.0;
}

}  // namespace

const char* VisionName(Vision vision) {
    switch (vision) {
        case Vision::Typical:
            return "typical";
        case Vision::Protanopia:
            return "protanopia";
        case Vision::Deuteranopia:
            return "deuteranopia";
        case Vision::Tritanopia:
            return "tritanopia";
    }
    return "?";
}

Lab ToLab(Color color, Vision vision) {
    const auto [r, g, b] = LinearRgb(color, vision);
    // sRGB primaries to XYZ, relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    // Dividing x and z by the white point brings white to about 1 on all three axes, hence l near
    // 100 with a and b near 0.
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double DeltaE(Color a, Color b, Vision vision) {
    const Lab p = ToLab(a, vision);
    const Lab q = ToLab(b, vision);
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

double RelativeLuminance(Color color) {
    return 0.2126 * Linear(color.r) + 0.7152 * Linear(color.g) + 0.0722 * Linear(color.b);
}

double ContrastRatio(Color a, Color b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The lighter colour goes on top, so argument order does not matter. Black and white give 1.05
    // / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A tie goes to `light`.
Color BetterTextColor(Color background, Color light, Color dark) {
    return ContrastRatio(background, light) >= ContrastRatio(background, dark) ? light : dark;
}

}  // namespace engine::ui::color
