#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/types.h"

namespace engine::ui {

// One layer of a sprite recipe. Coordinates are fractions of the sprite's
// width and height (0..1 from the top-left), lengths fractions of the
// smaller side, so one recipe reads the same at any pixel size.
struct Shape {
    enum class Kind {
        Circle,       // disc of `radius` about `center`
        Ring,         // circle outline of `radius` and `thickness` about `center`
        RoundedRect,  // `rect` with corners of `radius`; with `thickness` > 0 only its outline
        Triangle,     // the filled triangle `a`, `b`, `c`
        Arrow,        // an arrow in `rect` pointing up: a head on a shaft of `thickness`
    };
    Kind kind = Kind::Circle;
    Color color = Color::White();
    Vec2 center{0.5f, 0.5f};
    float radius = 0.5f;
    float thickness = 0.0f;
    Rect rect{0.0f, 0.0f, 1.0f, 1.0f};
    Vec2 a, b, c;

    static Shape MakeCircle(Vec2 center, float radius, Color color);
    static Shape MakeRing(Vec2 center, float radius, float thickness, Color color);
    static Shape MakeRoundedRect(Rect rect, float radius, Color color, float outline = 0.0f);
    static Shape MakeTriangle(Vec2 a, Vec2 b, Vec2 c, Color color);
    static Shape MakeArrow(Rect rect, float shaft, Color color);
};

// How to draw a sprite: its pixel size and its layers, painted in order.
// A sprite with `sliceBorder` > 0 is drawn as nine pieces: its corners keep
// their shape (`sliceBorder` pixels of the sprite, `sliceUnits` layout units
// on screen) and only the edges and the middle stretch.
struct SpriteRecipe {
    int width = 64;
    int height = 64;
    std::vector<Shape> layers;
    int sliceBorder = 0;
    float sliceUnits = 0.0f;
};

// A rasterised sprite and how to stretch it.
struct SpriteImage {
    RgbaImage pixels;
    int sliceBorder = 0;
    float sliceUnits = 0.0f;
};

// Paints a recipe into pixels, with antialiased edges.
[[nodiscard]] SpriteImage Rasterize(const SpriteRecipe& recipe);

// The program's named sprites, drawn from recipes when they are added. It
// knows no display: the renderer uploads the pixels it finds here. A world
// service, so that every part of the program draws from the same set.
class SpriteAtlas {
public:
    // Adds or replaces a sprite; returns its pixels.
    const SpriteImage& Add(std::string name, const SpriteRecipe& recipe);
    [[nodiscard]] const SpriteImage* Find(std::string_view name) const;
    // The sprite drawn afresh at another pixel size (crisp where the stored
    // pixels would be scaled); nothing for an unknown name or an empty size.
    [[nodiscard]] std::optional<RgbaImage> RasterizeAt(std::string_view name, int width,
                                                       int height) const;
    [[nodiscard]] bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    [[nodiscard]] std::vector<std::string> Names() const;
    // Grows whenever a sprite is added or replaced; lets a renderer notice stale textures.
    [[nodiscard]] std::uint64_t Version() const { return _version; }

private:
    struct Entry {
        SpriteRecipe recipe;
        SpriteImage image;
    };
    std::map<std::string, Entry, std::less<>> _sprites;
    std::uint64_t _version = 0;
};

}  // namespace engine::ui
