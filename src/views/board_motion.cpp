/*
 * Computes a drawing offset from two independent timers, a glide that shrinks to zero and a
 * sideways shake that fades out, and writes it to the element's position each frame. A negative
 * start time means that motion is off; Update resets both once neither is running.
 */
#include "views/board_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/world.h"

namespace ballfall {

double BoardMotion::Now() { return engine::World::Current().Time(); }

void BoardMotion::GlideFrom(Vec2 offset) {
    _glideFrom = offset;
    _glideStart = Now();
    // Placed at once, so the element is not drawn at its new place before the next Update.
    GetElement().placement.position = Offset();
}

void BoardMotion::Shake() { _shakeStart = Now(); }

void BoardMotion::Stop() {
    _glideStart = -1.0;
    _shakeStart = -1.0;
    GetElement().placement.position = Vec2(0.0f, 0.0f);
}

bool BoardMotion::IsMoving() const {
    const double now = Now();
    return (_glideStart >= 0.0 && now - _glideStart < glideSeconds) ||
           (_shakeStart >= 0.0 && now - _shakeStart < ShakeSeconds);
}

Vec2 BoardMotion::Offset() const {
    const double now = Now();
    Vec2 offset{0.0f, 0.0f};
    if (_glideStart >= 0.0 && glideSeconds > 0.0) {
        const double t = std::clamp((now - _glideStart) / glideSeconds, 0.0, 1.0);
        // `left` is the share of the glide still to go: halfway through it is 0.5 at constant
        // speed, 0.125 when easing out.
        const double left = easeOut ? (1.0 - t) * (1.0 - t) * (1.0 - t) : 1.0 - t;
        offset = _glideFrom * static_cast<float>(left);
    }
    if (_shakeStart >= 0.0) {
        const double t = std::clamp((now - _shakeStart) / ShakeSeconds, 0.0, 1.0);
        const double swing = std::sin(t * ShakeTurns * 2.0 * std::numbers::pi) * (1.0 - t);
        offset.x += ShakeUnits * static_cast<float>(swing);
    }
    return offset;
}

void BoardMotion::Update() {
    const bool moving = IsMoving();
    GetElement().placement.position = moving ? Offset() : Vec2(0.0f, 0.0f);
    if (!moving) {
        _glideStart = -1.0;
        _shakeStart = -1.0;
    }
}

}  // namespace ballfall
