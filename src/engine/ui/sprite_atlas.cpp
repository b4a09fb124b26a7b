/*
 * Paints sprites from recipes of layered shapes and keeps the results by name. Shape positions are
 * fractions of the image and lengths are fractions of its shorter side, so one recipe works at any
 * size. Rasterize converts a layer to pixel units, asks for the signed distance at each pixel
 * centre, turns that into coverage and blends the layer over those before it. The atlas stores the
 * recipe beside the image, which lets it paint a sprite afresh at another size.
 */
#include "engine/ui/sprite_atlas.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

Shape Shape::MakeCircle(Vec2 center, float radius, Color color) {
    Shape shape;
    shape.kind = Kind::Circle;
    shape.center = center;
    shape.radius = radius;
    shape.color = color;
    return shape;
}

Shape Shape::MakeRing(Vec2 center, float radius, float thickness, Color color) {
    Shape shape = MakeCircle(center, radius, color);
    shape.kind = Kind::Ring;
    shape.thickness = thickness;
    return shape;
}

// An outline of 0 fills the rectangle; a positive one leaves a band of that thickness, measured
// inward from the edge.
Shape Shape::MakeRoundedRect(Rect rect, float radius, Color color, float outline) {
    Shape shape;
    shape.kind = Kind::RoundedRect;
    shape.rect = rect;
    shape.radius = radius;
    shape.color = color;
    shape.thickness = outline;
    return shape;
}

Shape Shape::MakeTriangle(Vec2 a, Vec2 b, Vec2 c, Color color) {
    Shape shape;
    shape.kind = Kind::Triangle;
    shape.a = a;
    shape.b = b;
    shape.c = c;
    shape.color = color;
    return shape;
}

// The arrow points towards smaller y, the first image rows. A shaft of 0 selects a default width
// when the shape is converted to pixels.
Shape Shape::MakeArrow(Rect rect, float shaft, Color color) {
    Shape shape;
    shape.kind = Kind::Arrow;
    shape.rect = rect;
    shape.thickness = shaft;
    shape.color = color;
    return shape;
}

namespace {

// Signed distances in pixels: negative inside the shape, positive outside.
float Dot(Vec2 p, Vec2 q) { return p.x * q.x + p.y * q.y; }
float Length(Vec2 p) { return std::sqrt(Dot(p, p)); }

float CircleDistance(Vec2 p, Vec2 center, float radius) { return Length(p - center) - radius; }

// Measures to a box shrunk by the radius, then subtracts the radius, which rounds the corners. For
// a 20 by 10 box with radius 2, a point 12 right of the centre gives q = (4, -3), so 4 - 2 = 2
// pixels outside. The centre gives -3 - 2 = -5, the depth to the nearest side.
float BoxDistance(Vec2 p, Rect box, float radius) {
    const Vec2 half{box.width * 0.5f, box.height * 0.5f};
    // An oversized radius is cut to half the shorter side, which makes the ends fully round. The
    // box sides must not be negative, since std::clamp needs ordered bounds.
    radius = std::clamp(radius, 0.0f, std::min(half.x, half.y));
    const Vec2 center = box.Center();
    const Vec2 q{std::abs(p.x - center.x) - (half.x - radius),
                 std::abs(p.y - center.y) - (half.y - radius)};
    const Vec2 outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
    return Length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float TriangleDistance(Vec2 p, Vec2 p0, Vec2 p1, Vec2 p2) {
    const Vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    const Vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
    auto closest = [](Vec2 v, Vec2 e) {
        // Clamping t keeps the closest point on the edge segment. The tiny minimum avoids dividing
        // by zero when two corners coincide; t is then 0 and the corner itself is used.
        const float t = std::clamp(Dot(v, e) / std::max(Dot(e, e), 1e-12f), 0.0f, 1.0f);
        return v - e * t;
    };
    const Vec2 pq0 = closest(v0, e0), pq1 = closest(v1, e1), pq2 = closest(v2, e2);
    // The sign of the winding makes the inner side positive, so corners may be given in either
    // order.
    const float s = (e0.x * e2.y - e0.y * e2.x) < 0.0f ? -1.0f : 1.0f;
    const float distance = std::sqrt(std::min({Dot(pq0, pq0), Dot(pq1, pq1), Dot(pq2, pq2)}));
    // Negative on any edge's outer side means the point lies outside.
    const float side = std::min({s * (v0.x * e0.y - v0.y * e0.x), s * (v1.x * e1.y - v1.y * e1.x),
                                 s * (v2.x * e2.y - v2.y * e2.x)});
    return side < 0.0f ? distance : -distance;
}

// A shape in pixel units, ready for distance queries.
struct PixelShape {
    // Borrowed: the shape must outlive this object, and Distance needs it set.
    const Shape* shape = nullptr;
    Vec2 center, a, b, c;
    float radius = 0.0f;
    float thickness = 0.0f;
    Rect rect;
    Rect shaft;
    Vec2 headA, headB, headC;

    float Distance(Vec2 p) const {
        switch (shape->kind) {
            case Shape::Kind::Circle:
                return CircleDistance(p, center, radius);
            case Shape::Kind::Ring:
                // Distance to the middle line of the band, less half its thickness. Radius 10 and
                // thickness 4 cover 6 to 10 from the centre, so a point at 9 gives |9 - 8| - 2 =
                // -1.
                return std::abs(Length(p - center) - (radius - thickness * 0.5f)) -
                       thickness * 0.5f;
            case Shape::Kind::RoundedRect: {
                const float d = BoxDistance(p, rect, radius);
                // The band lies between d = -thickness and d = 0, so the outline does not grow
                // beyond the rectangle.
                return thickness > 0.0f ? std::abs(d + thickness * 0.5f) - thickness * 0.5f : d;
            }
            case Shape::Kind::Triangle:
                return TriangleDistance(p, a, b, c);
            case Shape::Kind::Arrow:
                // The smaller of two distances joins the shapes: a point inside either one is
                // inside the arrow.
                return std::min(BoxDistance(p, shaft, 0.0f),
                                TriangleDistance(p, headA, headB, headC));
        }
        return 1.0f;
    }
};

PixelShape ToPixels(const Shape& shape, float width, float height) {
    const float unit = std::min(width, height);
    auto point = [&](Vec2 v) { return Vec2{v.x * width, v.y * height}; };
    PixelShape pixel;
    pixel.shape = &shape;
    pixel.center = point(shape.center);
    pixel.a = point(shape.a);
    pixel.b = point(shape.b);
    pixel.c = point(shape.c);
    pixel.radius = shape.radius * unit;
    pixel.thickness = shape.thickness * unit;
    pixel.rect = Rect{shape.rect.x * width, shape.rect.y * height, shape.rect.width * width,
                      shape.rect.height * height};
    if (shape.kind == Shape::Kind::Arrow) {
        const Rect& r = pixel.rect;
        const float headHeight = r.height * 0.5f;
        // Without a given thickness the shaft takes 35% of the arrow's own width, not of the image
        // side.
        const float shaftWidth = pixel.thickness > 0.0f ? pixel.thickness : r.width * 0.35f;
        const float middle = r.x + r.width * 0.5f;
        pixel.headA = Vec2{middle, r.y};
        pixel.headB = Vec2{r.x + r.width, r.y + headHeight};
        pixel.headC = Vec2{r.x, r.y + headHeight};
        // The shaft reaches a little into the head so the two join without a seam.
        pixel.shaft = Rect{middle - shaftWidth * 0.5f, r.y + headHeight - 1.0f, shaftWidth,
                           r.height - headHeight + 1.0f};
    }
    return pixel;
}

}  // namespace

SpriteImage Rasterize(const SpriteRecipe& recipe) {
    SpriteImage sprite;
    sprite.sliceBorder = recipe.sliceBorder;
    sprite.sliceUnits = recipe.sliceUnits;
    RgbaImage& image = sprite.pixels;
    // Sizes of zero or less become 1, so the image has at least one pixel.
    image.width = std::max(1, recipe.width);
    image.height = std::max(1, recipe.height);
    const auto pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // Straight-alpha colour in floats while painting; bytes at the end.
    std::vector<float> paint(pixels * 4, 0.0f);

    const auto width = static_cast<float>(image.width);
    const auto height = static_cast<float>(image.height);
    for (const Shape& layer : recipe.layers) {
        const PixelShape shape = ToPixels(layer, width, height);
        const float red = layer.color.r / 255.0f, green = layer.color.g / 255.0f,
                    blue = layer.color.b / 255.0f, alpha = layer.color.a / 255.0f;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // Sampling at the centre gives full coverage from half a pixel inside the edge,
                // 0.5 on the edge and none from half a pixel outside.
                const Vec2 centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                // Coverage from the distance to the edge: a one-pixel soft border.
                const float coverage = std::clamp(0.5f - shape.Distance(centre), 0.0f, 1.0f);
                if (coverage <= 0.0f) continue;
                const float source = alpha * coverage;
                float* out =
                    &paint[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                           4];
                // What lies underneath counts for the part this layer leaves open. With source 0.5
                // white over opaque black, below is 0.5, result is 1 and the colour is 0.5.
                // Dividing by result keeps the colour unmultiplied, so a soft edge over an empty
                // pixel keeps the layer's full colour.
                const float below = out[3] * (1.0f - source);
                const float result = source + below;
                // A fully transparent layer over an empty pixel would otherwise divide by zero.
                if (result <= 0.0f) continue;
                out[0] = (red * source + out[0] * below) / result;
                out[1] = (green * source + out[1] * below) / result;
                out[2] = (blue * source + out[2] * below) / result;
                out[3] = result;
            }
        }
    }
    image.rgba.resize(pixels * 4);
    for (std::size_t i = 0; i < paint.size(); ++i) {
        image.rgba[i] =
            static_cast<std::uint8_t>(std::lround(std::clamp(paint[i], 0.0f, 1.0f) * 255.0f));
    }
    return sprite;
}

// Adding an existing name overwrites its recipe and image. The version rises on each call, even
// for an identical recipe.
const SpriteImage& SpriteAtlas::Add(std::string name, const SpriteRecipe& recipe) {
    ++_version;
    Entry& slot = _sprites[std::move(name)];
    slot.recipe = recipe;
    slot.image = Rasterize(recipe);
    return slot.image;
}

// The atlas keeps ownership of the image; an unknown name gives null.
const SpriteImage* SpriteAtlas::Find(std::string_view name) const {
    auto it = _sprites.find(name);
    return it == _sprites.end() ? nullptr : &it->second.image;
}

std::optional<RgbaImage> SpriteAtlas::RasterizeAt(std::string_view name, int width,
                                                  int height) const {
    auto it = _sprites.find(name);
    if (it == _sprites.end() || width <= 0 || height <= 0) return std::nullopt;
    // Works on a copy, so the stored recipe and image keep their size. Painting again instead of
    // scaling keeps edges one pixel soft: a radius of 0.25 is 16 pixels at 64 by 64 and 8 at 32 by
    // 32.
    SpriteRecipe resized = it->second.recipe;
    resized.width = width;
    resized.height = height;
    return Rasterize(resized).pixels;
}

std::vector<std::string> SpriteAtlas::Names() const {
    std::vector<std::string> names;
    names.reserve(_sprites.size());
    for (const auto& [name, entry] : _sprites) names.push_back(name);
    return names;
}

}  // namespace engine::ui
