/*
 * Checks the painter that turns shape recipes into pixels and the atlas that keeps the painted
 * sprites by name. Shape coordinates are fractions of the sprite, so a probe position comes from
 * multiplying by its width or height, 64 unless a test says otherwise. A table lists points that
 * must be painted or clear for various shapes, and separate tests cover soft edges, blending and
 * sprites that are not square. The atlas tests add, replace and repaint a sprite under one name.
 */
#include "engine/ui/sprite_atlas.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::ui {
namespace {

constexpr Color Red{255, 0, 0, 255};
constexpr Color Blue{0, 0, 255, 255};

SpriteRecipe OneLayer(Shape shape, int width = 64, int height = 64) {
    SpriteRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.layers.push_back(shape);
    return recipe;
}

// Where a shape must and must not paint, by pixel.
struct ShapeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Shape shape;
    std::vector<std::pair<int, int>> inside;
    std::vector<std::pair<int, int>> outside;
};

class RasterizeShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RasterizeShape, PaintsInsideAndLeavesOutsideClear) {
    const ShapeCase& c = GetParam();
    const RgbaImage image = Rasterize(OneLayer(c.shape)).pixels;
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    // These points must match the colour exactly, so they have to lie clear of the soft edge.
    // Outside points need only zero alpha.
    for (auto [x, y] : c.inside)
        EXPECT_EQ(image.PixelAt(x, y), Red) << "inside at " << x << "," << y;
    for (auto [x, y] : c.outside)
        EXPECT_EQ(image.PixelAt(x, y).a, 0) << "outside at " << x << "," << y;
}

// The circle's radius is 0.25 * 64 = 16 pixels: (40, 32) is 8 from the centre and painted, while
// (48, 48) is about 22.6 away and clear. The ring's band is 6.4 pixels wide, from about 25.6 to
// 32, so (20, 32) falls in the hole. The outline is 0.125 * 64 = 8 pixels wide, which paints (2,
// 32) and leaves (16, 16) clear.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RasterizeShape,
    ::testing::Values(ShapeCase{"circle",
                                Shape::MakeCircle({0.5f, 0.5f}, 0.25f, Red),
                                {{32, 32}, {40, 32}, {32, 24}},
                                {{0, 0}, {60, 32}, {32, 5}, {48, 48}}},
                      ShapeCase{"ring_has_a_hole",
                                Shape::MakeRing({0.5f, 0.5f}, 0.5f, 0.1f, Red),
                                {{1, 32}, {32, 62}},
                                {{32, 32}, {20, 32}, {0, 0}}},
                      ShapeCase{"rounded_rect_cuts_its_corners",
                                Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.25f, Red),
                                {{32, 32}, {0, 32}, {32, 63}},
                                {{0, 0}, {63, 63}, {63, 0}}},
                      ShapeCase{"outline_only",
                                Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Red, 0.125f),
                                {{2, 32}, {32, 2}, {61, 61}},
                                {{32, 32}, {16, 16}}},
                      ShapeCase{"triangle_pointing_down",
                                Shape::MakeTriangle({0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}, Red),
                                {{32, 4}, {4, 1}, {32, 56}},
                                {{4, 60}, {60, 60}}},
                      ShapeCase{"arrow_points_up",
                                Shape::MakeArrow({0.0f, 0.0f, 1.0f, 1.0f}, 0.25f, Red),
                                {{32, 4}, {32, 60}, {10, 30}},
                                {{2, 2}, {61, 2}, {4, 60}, {59, 60}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Rasterize, EdgesAreSoftAndLayersPaintInOrder) {
    SpriteRecipe recipe = OneLayer(Shape::MakeCircle({0.5f, 0.5f}, 0.5f, Red));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.25f, Blue));
    const RgbaImage image = Rasterize(recipe).pixels;
    EXPECT_EQ(image.PixelAt(32, 32), Blue);  // the later layer covers
    // 28 pixels from the centre: beyond the blue radius of 16 but within the red one of 32.
    EXPECT_EQ(image.PixelAt(32, 4), Red);
    // Somewhere along the outer edge the coverage is partial.
    bool partial = false;
    // Row 10 meets the outer circle near x = 8, so a scan of the left half must pass a partly
    // covered pixel.
    for (int x = 0; x < 32 && !partial; ++x) {
        const std::uint8_t alpha = image.PixelAt(x, 10).a;
        partial = alpha > 0 && alpha < 255;
    }
    EXPECT_TRUE(partial);
}

TEST(Rasterize, TranslucentLayersBlendOverOpaqueOnes) {
    SpriteRecipe recipe = OneLayer(Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Red));
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Color{0, 0, 255, 128}));
    const Color mixed = Rasterize(recipe).pixels.PixelAt(10, 10);
    // Blue at 128 / 255, about half, over solid red gives about 127 red and 128 blue, and the
    // result stays opaque. The tolerance allows for rounding.
    EXPECT_EQ(mixed.a, 255);
    EXPECT_NEAR(mixed.r, 127, 2);
    EXPECT_NEAR(mixed.b, 128, 2);
    // Alone, a translucent layer keeps its alpha.
    const Color alone = Rasterize(OneLayer(recipe.layers[1])).pixels.PixelAt(10, 10);
    // The colour is stored unmultiplied: blue stays 255 and is not scaled down by the alpha.
    EXPECT_EQ(alone, (Color{0, 0, 255, 128}));
}

TEST(Rasterize, FractionsScaleWithNonSquareSprites) {
    const RgbaImage image =
        Rasterize(OneLayer(Shape::MakeRoundedRect({0.5f, 0.0f, 0.5f, 1.0f}, 0.0f, Red), 100, 20))
            .pixels;
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 20);
    // The rectangle starts at 0.5 * 100 = 50, on a pixel boundary, so column 49 is clear and
    // column 50 is full with no soft column between.
    EXPECT_EQ(image.PixelAt(49, 10).a, 0);
    EXPECT_EQ(image.PixelAt(50, 10), Red);
    EXPECT_EQ(image.PixelAt(99, 19), Red);
}

TEST(SpriteAtlas, AddsFindsAndReplacesByName) {
    SpriteAtlas atlas;
    EXPECT_EQ(atlas.Find("dot"), nullptr);
    SpriteRecipe recipe = OneLayer(Shape::MakeCircle({0.5f, 0.5f}, 0.5f, Red), 16, 16);
    recipe.sliceBorder = 4;
    recipe.sliceUnits = 2.0f;
    atlas.Add("dot", recipe);
    const std::uint64_t version = atlas.Version();
    const SpriteImage* dot = atlas.Find("dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->pixels.width, 16);
    EXPECT_EQ(dot->sliceBorder, 4);
    EXPECT_FLOAT_EQ(dot->sliceUnits, 2.0f);

    atlas.Add("dot", OneLayer(Shape::MakeCircle({0.5f, 0.5f}, 0.5f, Blue), 8, 8));
    // The version must grow on a replacement too, which lets a holder of older pixels notice that
    // they are out of date.
    EXPECT_GT(atlas.Version(), version);
    // Looked up again, so the test does not rely on the earlier pointer after the replacement.
    EXPECT_EQ(atlas.Find("dot")->pixels.width, 8);
    EXPECT_EQ(atlas.Find("dot")->pixels.PixelAt(4, 4), Blue);
    EXPECT_EQ(atlas.Names(), std::vector<std::string>{"dot"});
}

TEST(SpriteAtlas, DrawsASpriteAfreshAtAnotherSize) {
    SpriteAtlas atlas;
    atlas.Add("dot", OneLayer(Shape::MakeCircle({0.5f, 0.5f}, 0.5f, Red), 8, 8));
    // Painted from the recipe, not stretched from the stored 8 by 8 pixels, which would give an
    // ellipse. The radius is 0.5 * 50 = 25 around x = 50, so the circle starts at x = 25 and
    // column 10 is clear.
    const auto large = atlas.RasterizeAt("dot", 100, 50);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->width, 100);
    EXPECT_EQ(large->height, 50);
    EXPECT_EQ(large->PixelAt(50, 25), Red);
    EXPECT_EQ(large->PixelAt(10, 25).a, 0);         // the radius follows the smaller side
    EXPECT_EQ(atlas.Find("dot")->pixels.width, 8);  // the stored sprite is kept
    // An unknown name and a zero width both give an empty result.
    EXPECT_FALSE(atlas.RasterizeAt("missing", 10, 10).has_value());
    EXPECT_FALSE(atlas.RasterizeAt("dot", 0, 10).has_value());
}

}  // namespace
}  // namespace engine::ui
