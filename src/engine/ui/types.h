#pragma once

#include <cstdint>
#include <string>

#include "engine/math.h"

namespace engine::ui {

struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;
    constexpr bool operator==(const Color&) const = default;

    static constexpr Color White() { return {255, 255, 255, 255}; }
    static constexpr Color Black() { return {0, 0, 0, 255}; }
};

// A named picture. The program draws its sprites itself at start; the name
// is what the renderer looks up, and what tests compare.
struct Sprite {
    std::string name;
    [[nodiscard]] bool Empty() const { return name.empty(); }
    bool operator==(const Sprite&) const = default;
};

// An axis-aligned rectangle in layout units, y growing downward.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    [[nodiscard]] bool Contains(Vec2 point) const {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
    [[nodiscard]] Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool operator==(const Rect&) const = default;
};

// Keys the game reacts to; the backend maps its own key codes onto these.
enum class Key { Left, Right, Up, Down, Space, Enter, Escape, Backspace, Tab, Home, End, Delete };

// Modifier keys held with a key.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
};

}  // namespace engine::ui
