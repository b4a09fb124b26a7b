/*
 * Draws the game's sprites from code instead of image files. Each builder returns a recipe: a
 * pixel size, a list of shapes painted in order so that later ones cover earlier ones, and the
 * border values used for nine-slicing. Shape coordinates and sizes are fractions of the sprite, so
 * 0.5 is the middle whatever the pixel size. RegisterArt runs the builders and stores the results
 * in the atlas by name. Colours and symbols both follow from a colour index, and the label colour
 * is derived from the background it sits on.
 */
#include "app/art.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ui/color_math.h"

namespace ballfall::art {

using engine::Vec2;
using engine::ui::Color;
using engine::ui::Rect;
using engine::ui::Shape;
using engine::ui::SpriteAtlas;
using engine::ui::SpriteRecipe;

namespace {

// Stands in for a colour index outside the player table.
constexpr Color Grey{150, 150, 160, 255};

// Moves each channel the given share of the way to the target and keeps the alpha of `from`. The
// share must lie between 0 and 1, or a channel could leave the range of a byte.
Color Mix(Color from, Color to, float share) {
    auto channel = [share](std::uint8_t a, std::uint8_t b) {
        // Adding 0.5 before the cast, which truncates, rounds to the nearest value: 200 mixed 0.45
        // towards 0 gives 110.5, stored as 110.
        return static_cast<std::uint8_t>(static_cast<float>(a) +
                                         (static_cast<float>(b) - a) * share + 0.5f);
    };
    return Color{channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), from.a};
}

Color Darker(Color color, float share) { return Mix(color, Color::Black(), share); }
Color Lighter(Color color, float share) { return Mix(color, Color::White(), share); }
Color WithAlpha(Color color, std::uint8_t alpha) {
    color.a = alpha;
    return color;
}

// The symbol of a colour value, centred on `centre`, `half` wide each way.
std::vector<Shape> SymbolShapes(int colorIndex, Vec2 centre, float half, Color color) {
    const float x = centre.x, y = centre.y;
    // The factors on `half` differ so that each shape fills its space in its own way; the square,
    // for example, reaches 0.8 of `half` to each side. An index outside 0 to 2 falls to the
    // triangle, just as PlayerColor gives such an index grey.
    switch (colorIndex) {
        case 0:  // Purple: a diamond
            // Two triangles share the horizontal diagonal and together form the diamond.
            return {Shape::MakeTriangle({x - half, y}, {x + half, y}, {x, y - half}, color),
                    Shape::MakeTriangle({x - half, y}, {x + half, y}, {x, y + half}, color)};
        case 1:  // Yellow: a ring
            return {Shape::MakeRing(centre, half * 0.92f, half * 0.36f, color)};
        case 2:  // Blue: a square
            return {Shape::MakeRoundedRect(
                {x - half * 0.8f, y - half * 0.8f, half * 1.6f, half * 1.6f}, half * 0.15f, color)};
        default:  // Red: a triangle
            return {Shape::MakeTriangle({x - half, y + half * 0.8f}, {x + half, y + half * 0.8f},
                                        {x, y - half * 0.95f}, color)};
    }
}

// A glossy ball: dark rim, body, a lighter middle with the colour's symbol
// faintly behind the score label, and a small highlight. The symbol is a
// shade away from the label's colour, so the label reads at least as well.
SpriteRecipe Ball(int colorIndex) {
    const Color color = PlayerColor(colorIndex);
    // Decides which way the shades below move: lighter under a dark label, darker under a light
    // one, so they always move away from the label.
    const bool darkLabel = LabelColorOn(colorIndex) == DarkLabel;
    SpriteRecipe recipe{128, 128, {}, 0, 0.0f};
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.47f, Darker(color, 0.45f)));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.42f, color));
    const Color middle = darkLabel ? Lighter(color, 0.18f) : Darker(color, 0.08f);
    recipe.layers.push_back(Shape::MakeCircle({0.48f, 0.46f}, 0.31f, middle));
    // Goes further in the same direction as the middle, 0.45 against 0.18 or 0.3 against 0.08,
    // which keeps the symbol visible on it.
    const Color symbol = darkLabel ? Lighter(color, 0.45f) : Darker(color, 0.3f);
    for (const Shape& shape : SymbolShapes(colorIndex, {0.5f, 0.5f}, 0.26f, symbol))
        recipe.layers.push_back(shape);
    // Added last so that it lies over the symbol; alpha 170 of 255 lets a third of what is below
    // show through.
    recipe.layers.push_back(Shape::MakeCircle({0.3f, 0.2f}, 0.06f, WithAlpha(Color::White(), 170)));
    return recipe;
}

// A badge: a white disc, the colour, and the colour's symbol in its label colour.
// A cross of two bars, each a pair of triangles.
SpriteRecipe Cross() {
    SpriteRecipe recipe{64, 64, {}, 0, 0.0f};
    // Low and High place the ends of each bar on the sprite's diagonals, and Half shifts the
    // corners sideways from there. For the first bar a1 is (0.085, 0.235) and a2 is (0.235,
    // 0.085), so the end is cut square to the bar.
    constexpr float Low = 0.16f, High = 0.84f, Half = 0.075f;
    const Vec2 a1{Low - Half, Low + Half}, a2{Low + Half, Low - Half};
    const Vec2 b1{High + Half, High - Half}, b2{High - Half, High + Half};
    // The corners a1, a2, b1, b2 run round the bar, so the two triangles meet along a1 to b1.
    // Another order would leave a notch or an overlap.
    recipe.layers.push_back(Shape::MakeTriangle(a1, a2, b1, Color::White()));
    recipe.layers.push_back(Shape::MakeTriangle(a1, b1, b2, Color::White()));
    // The second bar is the first one mirrored left to right.
    const Vec2 c1{High - Half, Low - Half}, c2{High + Half, Low + Half};
    const Vec2 d1{Low + Half, High + Half}, d2{Low - Half, High - Half};
    recipe.layers.push_back(Shape::MakeTriangle(c1, c2, d1, Color::White()));
    recipe.layers.push_back(Shape::MakeTriangle(c1, d1, d2, Color::White()));
    return recipe;
}

SpriteRecipe Focus() {
    SpriteRecipe recipe{96, 96, {}, 0, 0.0f};
    // White leaves the final colour to a tint, as with the selector.
    recipe.layers.push_back(Shape::MakeRing({0.5f, 0.5f}, 0.45f, 0.07f, Color::White()));
    return recipe;
}

SpriteRecipe Badge(int colorIndex) {
    const Color color = PlayerColor(colorIndex);
    SpriteRecipe recipe{48, 48, {}, 0, 0.0f};
    // The white disc reaches 0.10 beyond the coloured one, which leaves a white rim of about 4.8
    // pixels on a 48 pixel badge.
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.48f, Color::White()));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.38f, color));
    // The symbol lies directly on the player's colour, so it takes the label colour chosen for
    // contrast with that colour.
    for (const Shape& shape :
         SymbolShapes(colorIndex, {0.5f, 0.5f}, 0.2f, LabelColorOn(colorIndex)))
        recipe.layers.push_back(shape);
    return recipe;
}

SpriteRecipe Symbol(int colorIndex) {
    SpriteRecipe recipe{64, 64, {}, 0, 0.0f};
    // White, unlike the symbol in a badge, so that a tint can colour it.
    for (const Shape& shape : SymbolShapes(colorIndex, {0.5f, 0.5f}, 0.42f, Color::White()))
        recipe.layers.push_back(shape);
    return recipe;
}

// A cell: a rounded tile with a rim, inset so neighbours show a gap.
SpriteRecipe Tile(Color fill, Color rim) {
    SpriteRecipe recipe{96, 96, {}, 0, 0.0f};
    // Runs from 0.04 to 0.96, leaving about 3.8 of 96 pixels free on each side; two neighbours
    // therefore show a gap twice that wide.
    const Rect tile{0.04f, 0.04f, 0.92f, 0.92f};
    recipe.layers.push_back(Shape::MakeRoundedRect(tile, 0.14f, fill));
    // The extra width argument draws only an outline. It uses the same rectangle as the fill and
    // comes after it, so it covers the fill's edge.
    recipe.layers.push_back(Shape::MakeRoundedRect(tile, 0.14f, rim, 0.045f));
    return recipe;
}

SpriteRecipe SelectorRecipe() {
    // White so that tinting gives the player's colour; a lighter core reads as a bevel.
    SpriteRecipe recipe{96, 96, {}, 0, 0.0f};
    recipe.layers.push_back(
        Shape::MakeTriangle({0.12f, 0.22f}, {0.88f, 0.22f}, {0.5f, 0.84f}, Color::White()));
    recipe.layers.push_back(Shape::MakeTriangle({0.3f, 0.32f}, {0.7f, 0.32f}, {0.5f, 0.64f},
                                                Color{225, 225, 225, 255}));
    return recipe;
}

SpriteRecipe Obstacle() {
    // Builds on the plain tile, so the outer shape matches the other cells. The raised block added
    // on top spans 0.2 to 0.8 and is outlined the same way.
    SpriteRecipe recipe = Tile(Color{72, 78, 96, 255}, Color{40, 44, 56, 255});
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.2f, 0.2f, 0.6f, 0.6f}, 0.08f, Color{98, 106, 126, 255}));
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.2f, 0.2f, 0.6f, 0.6f}, 0.08f, Color{58, 63, 78, 255}, 0.04f));
    return recipe;
}

SpriteRecipe ArrowRecipe() {
    SpriteRecipe recipe{96, 96, {}, 0, 0.0f};
    // The arrow's box is centred, from 0.22 to 0.78 across and 0.12 to 0.88 down, so turning the
    // sprite about its middle does not shift the arrow.
    recipe.layers.push_back(
        Shape::MakeArrow({0.22f, 0.12f, 0.56f, 0.76f}, 0.2f, Color{30, 44, 64, 255}));
    return recipe;
}

// A portal: a dark teal tile with bright rings, a hue no player colour has.
SpriteRecipe Portal() {
    SpriteRecipe recipe = Tile(Color{14, 56, 54, 255}, Color{6, 32, 30, 255});
    // The ring radii differ by 0.12 and each ring is 0.07 thick, so a band of 0.05 of the dark
    // tile stays visible between them.
    recipe.layers.push_back(Shape::MakeRing({0.5f, 0.5f}, 0.38f, 0.07f, Color{40, 196, 170, 255}));
    recipe.layers.push_back(Shape::MakeRing({0.5f, 0.5f}, 0.26f, 0.07f, Color{140, 240, 220, 255}));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.12f, Color{230, 255, 250, 255}));
    return recipe;
}

// The rotate cell's two looks: the same mint tile, with stripes or with dots.
constexpr Color RotateFill{216, 238, 216, 255};
constexpr Color RotateRim{130, 196, 150, 255};
constexpr Color RotateMark{190, 224, 194, 255};

SpriteRecipe RotateStriped() {
    SpriteRecipe recipe = Tile(RotateFill, RotateRim);
    for (int k = 0; k < 3; ++k) {
        // The stripes start at 0.2, 0.45 and 0.7 and are 0.1 high. The last ends at 0.8, so the
        // group is centred on the tile.
        const float y = 0.2f + 0.25f * static_cast<float>(k);
        recipe.layers.push_back(Shape::MakeRoundedRect({0.16f, y, 0.68f, 0.1f}, 0.04f, RotateMark));
    }
    return recipe;
}

SpriteRecipe RotateDotted() {
    SpriteRecipe recipe = Tile(RotateFill, RotateRim);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Centres fall on 0.25, 0.5 and 0.75 in both directions. With a radius of 0.065 the
            // dots stay 0.12 apart.
            const Vec2 centre{0.25f + 0.25f * static_cast<float>(column),
                              0.25f + 0.25f * static_cast<float>(row)};
            recipe.layers.push_back(Shape::MakeCircle(centre, 0.065f, RotateMark));
        }
    }
    return recipe;
}

// Nine-sliced boxes: corners of `border` pixels shown as `units` layout units.
SpriteRecipe Box(Color fill, Color rim, float rimWidth) {
    // The corner radius of 0.24 is about 31 of 128 pixels and fits inside the 40 pixel border, so
    // stretching the box never distorts the curve. A radius above 40 / 128 = 0.3125 would reach
    // into the stretched part.
    SpriteRecipe recipe{128, 128, {}, 40, 20.0f};
    const Rect all{0.0f, 0.0f, 1.0f, 1.0f};
    recipe.layers.push_back(Shape::MakeRoundedRect(all, 0.24f, fill));
    recipe.layers.push_back(Shape::MakeRoundedRect(all, 0.24f, rim, rimWidth));
    return recipe;
}

SpriteRecipe Backdrop() {
    // One flat colour looks the same at any size, so a few pixels are enough and no border is
    // needed. Alpha 165 of 255 darkens the page behind by about 65 percent.
    SpriteRecipe recipe{8, 8, {}, 0, 0.0f};
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Color{0, 0, 0, 165}));
    return recipe;
}

}  // namespace

Color PlayerColor(int colorIndex) {
    // Checked before the cast, because a negative index would turn into a huge unsigned one and
    // read past the table.
    if (colorIndex < 0 || colorIndex >= PlayerColorCount) return Grey;
    return PlayerColors[static_cast<std::size_t>(colorIndex)];
}

Color LabelColorOn(int colorIndex) { return LabelColorOnTint(PlayerColor(colorIndex)); }

Color LabelColorOnTint(Color background) {
    // Ball compares the result with DarkLabel, so this has to return one of the two label colours
    // unchanged.
    return engine::ui::color::BetterTextColor(background, LightLabel, DarkLabel);
}

void RegisterArt(SpriteAtlas& atlas) {
    // The three name tables are read with the same index as the colours, so each needs an entry
    // for every player colour. Adding a colour also calls for a symbol of its own in SymbolShapes,
    // or it shares the triangle.
    for (int colour = 0; colour < PlayerColorCount; ++colour) {
        const auto index = static_cast<std::size_t>(colour);
        atlas.Add(std::string(BallSprites[index]), Ball(colour));
        atlas.Add(std::string(BadgeSprites[index]), Badge(colour));
        atlas.Add(std::string(SymbolSprites[index]), Symbol(colour));
    }
    atlas.Add(std::string(Selector), SelectorRecipe());
    atlas.Add(std::string(UsedCross), Cross());
    atlas.Add(std::string(BallFocus), Focus());
    atlas.Add(std::string(CellDefault), Tile(Color{236, 240, 246, 255}, Color{206, 212, 224, 255}));
    atlas.Add(std::string(CellObstacle), Obstacle());
    atlas.Add(std::string(CellRotate0), RotateStriped());
    atlas.Add(std::string(CellRotate1), RotateDotted());
    atlas.Add(std::string(RotateArrow), ArrowRecipe());
    atlas.Add(std::string(CellPortal), Portal());
    // The button and the panel share one box shape and differ only in colours and rim width: 0.035
    // of 128 is about 4.5 pixels, 0.02 about 2.6.
    atlas.Add(std::string(art::Button), Box(Color::White(), Color{190, 196, 208, 255}, 0.035f));
    atlas.Add(std::string(art::Panel),
              Box(Color{248, 249, 252, 255}, Color{206, 210, 220, 255}, 0.02f));
    atlas.Add(std::string(PopupBackdrop), Backdrop());
}

}  // namespace ballfall::art
