#include "engine/ui/color_math.h"

#include <gtest/gtest.h>

namespace engine::ui::color {
namespace {

constexpr Color White{255, 255, 255, 255};
constexpr Color Black{0, 0, 0, 255};

TEST(ColorMath, ContrastRatioFollowsWcag) {
    EXPECT_NEAR(ContrastRatio(White, Black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Black, White), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(White, White), 1.0, 1e-9);
    // #767676 is the lightest grey that still reaches 4.5:1 on white.
    EXPECT_GE(ContrastRatio(Color{118, 118, 118, 255}, White), 4.5);
    EXPECT_LT(ContrastRatio(Color{119, 119, 119, 255}, White), 4.5);
    EXPECT_EQ(BetterTextColor(Color{250, 220, 60, 255}, White, Black), Black);
    EXPECT_EQ(BetterTextColor(Color{20, 40, 120, 255}, White, Black), White);
}

TEST(ColorMath, LabDistanceOfGreysIsTheirLightness) {
    EXPECT_NEAR(ToLab(White).l, 100.0, 0.01);
    EXPECT_NEAR(ToLab(Black).l, 0.0, 0.01);
    EXPECT_NEAR(ToLab(White).a, 0.0, 0.01);
    EXPECT_NEAR(DeltaE(White, Black), 100.0, 0.01);
    // A dichromat sees no hue in a grey: the simulations keep greys grey.
    for (Vision vision : AllVisions) {
        const Color grey{128, 128, 128, 255};
        EXPECT_NEAR(DeltaE(grey, grey, vision), 0.0, 1e-9) << VisionName(vision);
        EXPECT_NEAR(ToLab(grey, vision).l, ToLab(grey).l, 1.5) << VisionName(vision);
    }
}

TEST(ColorMath, SimulationsMergeTheColoursEachDeficiencyConfuses) {
    struct Case {
        Vision vision;
        Color a;
        Color b;
    };
    // Red and green for the red-green deficiencies, blue and green for tritanopia.
    const Case cases[] = {
        {Vision::Protanopia, Color{200, 60, 40, 255}, Color{110, 110, 30, 255}},
        {Vision::Deuteranopia, Color{200, 80, 40, 255}, Color{120, 130, 40, 255}},
        {Vision::Tritanopia, Color{40, 120, 220, 255}, Color{40, 160, 140, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_LT(DeltaE(c.a, c.b, c.vision), DeltaE(c.a, c.b) / 2.0) << VisionName(c.vision);
    }
    // The old purple and blue tints, as the colour-blind players reported them.
    EXPECT_LT(DeltaE(Color{142, 68, 214, 255}, Color{38, 128, 235, 255}, Vision::Deuteranopia),
              10.0);
}

}  // namespace
}  // namespace engine::ui::color
