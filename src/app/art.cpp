#include "app/art.h"

#include <algorithm>
#include <string>

namespace ballfall::art {

using engine::Vec2;
using engine::ui::Color;
using engine::ui::Rect;
using engine::ui::Shape;
using engine::ui::SpriteAtlas;
using engine::ui::SpriteRecipe;

namespace {

constexpr Color Grey{150, 150, 160, 255};

Color Mix(Color from, Color to, float share) {
    auto channel = [share](std::uint8_t a, std::uint8_t b) {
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

// A glossy ball: dark rim, body, a lighter middle and a small highlight.
// The score label sits in the middle, so the middle stays calm.
SpriteRecipe Ball(Color color) {
    SpriteRecipe recipe{128, 128, {}, 0, 0.0f};
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.47f, Darker(color, 0.45f)));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.42f, color));
    recipe.layers.push_back(Shape::MakeCircle({0.48f, 0.46f}, 0.31f, Lighter(color, 0.18f)));
    recipe.layers.push_back(
        Shape::MakeCircle({0.33f, 0.28f}, 0.09f, WithAlpha(Color::White(), 170)));
    return recipe;
}

SpriteRecipe Badge(Color color) {
    SpriteRecipe recipe{48, 48, {}, 0, 0.0f};
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.48f, Color::White()));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.38f, color));
    return recipe;
}

// A cell: a rounded tile with a rim, inset so neighbours show a gap.
SpriteRecipe Tile(Color fill, Color rim) {
    SpriteRecipe recipe{96, 96, {}, 0, 0.0f};
    const Rect tile{0.04f, 0.04f, 0.92f, 0.92f};
    recipe.layers.push_back(Shape::MakeRoundedRect(tile, 0.14f, fill));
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
    SpriteRecipe recipe = Tile(Color{72, 78, 96, 255}, Color{40, 44, 56, 255});
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.2f, 0.2f, 0.6f, 0.6f}, 0.08f, Color{98, 106, 126, 255}));
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.2f, 0.2f, 0.6f, 0.6f}, 0.08f, Color{58, 63, 78, 255}, 0.04f));
    return recipe;
}

SpriteRecipe ArrowRecipe() {
    SpriteRecipe recipe{96, 96, {}, 0, 0.0f};
    recipe.layers.push_back(
        Shape::MakeArrow({0.22f, 0.12f, 0.56f, 0.76f}, 0.2f, Color{30, 44, 64, 255}));
    return recipe;
}

SpriteRecipe Portal() {
    SpriteRecipe recipe = Tile(Color{44, 24, 72, 255}, Color{24, 12, 40, 255});
    recipe.layers.push_back(Shape::MakeRing({0.5f, 0.5f}, 0.38f, 0.07f, Color{150, 92, 250, 255}));
    recipe.layers.push_back(Shape::MakeRing({0.5f, 0.5f}, 0.26f, 0.07f, Color{196, 150, 255, 255}));
    recipe.layers.push_back(Shape::MakeCircle({0.5f, 0.5f}, 0.12f, Color{245, 236, 255, 255}));
    return recipe;
}

// Nine-sliced boxes: corners of `border` pixels shown as `units` layout units.
SpriteRecipe Box(Color fill, Color rim, float rimWidth) {
    SpriteRecipe recipe{128, 128, {}, 40, 20.0f};
    const Rect all{0.0f, 0.0f, 1.0f, 1.0f};
    recipe.layers.push_back(Shape::MakeRoundedRect(all, 0.24f, fill));
    recipe.layers.push_back(Shape::MakeRoundedRect(all, 0.24f, rim, rimWidth));
    return recipe;
}

SpriteRecipe Backdrop() {
    SpriteRecipe recipe{8, 8, {}, 0, 0.0f};
    recipe.layers.push_back(
        Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Color{0, 0, 0, 165}));
    return recipe;
}

}  // namespace

Color PlayerColor(int colorIndex) {
    if (colorIndex < 0 || colorIndex >= PlayerColorCount) return Grey;
    return PlayerColors[static_cast<std::size_t>(colorIndex)];
}

Color LabelColorOn(int colorIndex) {
    // Yellow is light; white digits would vanish on it.
    return colorIndex == 1 ? Color{40, 34, 10, 255} : Color::White();
}

void RegisterArt(SpriteAtlas& atlas) {
    for (int colour = 0; colour < PlayerColorCount; ++colour) {
        const auto index = static_cast<std::size_t>(colour);
        atlas.Add(std::string(BallSprites[index]), Ball(PlayerColors[index]));
        atlas.Add(std::string(BadgeSprites[index]), Badge(PlayerColors[index]));
    }
    atlas.Add(std::string(Selector), SelectorRecipe());
    atlas.Add(std::string(CellDefault), Tile(Color{236, 240, 246, 255}, Color{206, 212, 224, 255}));
    atlas.Add(std::string(CellObstacle), Obstacle());
    atlas.Add(std::string(CellRotate0), Tile(Color{198, 236, 228, 255}, Color{112, 196, 184, 255}));
    atlas.Add(std::string(CellRotate1), Tile(Color{252, 226, 198, 255}, Color{234, 168, 106, 255}));
    atlas.Add(std::string(RotateArrow), ArrowRecipe());
    atlas.Add(std::string(CellPortal), Portal());
    atlas.Add(std::string(art::Button), Box(Color::White(), Color{190, 196, 208, 255}, 0.035f));
    atlas.Add(std::string(art::Panel),
              Box(Color{248, 249, 252, 255}, Color{206, 210, 220, 255}, 0.02f));
    atlas.Add(std::string(PopupBackdrop), Backdrop());
}

}  // namespace ballfall::art
