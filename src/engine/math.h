#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

// A 2-D vector of floats. Board positions use x = row, y = column.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float xValue, float yValue) : x(xValue), y(yValue) {}

    constexpr Vec2 operator+(Vec2 other) const { return {x + other.x, y + other.y}; }
    constexpr Vec2 operator-(Vec2 other) const { return {x - other.x, y - other.y}; }
    constexpr Vec2 operator*(float factor) const { return {x * factor, y * factor}; }
    constexpr float SqrMagnitude() const { return x * x + y * y; }

    // Positions compare equal when they are closer than a tiny epsilon, so that
    // values that went through float arithmetic still match.
    static constexpr float EqualityEpsilonSquared = 9.9999994e-11f;
    constexpr bool operator==(Vec2 other) const {
        return (*this - other).SqrMagnitude() < EqualityEpsilonSquared;
    }
};

struct Vec2i {
    std::int32_t x = 0;
    std::int32_t y = 0;
    constexpr bool operator==(const Vec2i&) const = default;
};

// Three floats; the display scale of a ball.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}
    static constexpr Vec3 One() { return {1.0f, 1.0f, 1.0f}; }
    constexpr bool operator==(const Vec3&) const = default;
};

}  // namespace engine
