#pragma once

#include "board/grid_info.h"
#include "engine/ui/components.h"

namespace ballfall {

// How a ball or the selector moves on screen: when it is placed into a new
// board cell it glides there from where it was drawn, and it shakes when a
// drop is refused. Drawing only: the positions and the timing of the game are
// untouched, and the motion works from whatever successive cells the view is
// placed in (one step at a time, or several at once). It writes its
// element's anchored position each frame while it moves.
class BoardMotion : public engine::ui::Component {
public:
    // A glide longer than this many cells is a jump (a portal): no glide.
    static constexpr float MaxGlideCells = 1.5f;
    static constexpr double ShakeSeconds = 0.32;
    static constexpr float ShakeUnits = 7.0f;
    static constexpr float ShakeTurns = 3.0f;

    // Configured: how long a glide takes (a ball: the fall's 0.1 s step) and
    // whether it slows towards its end (the selector) or keeps its speed (a
    // falling ball, whose steps join up).
    double glideSeconds = 0.1;
    bool easeOut = false;

    // Starts a glide from `offset` (layout units from the new place) to the new place.
    void GlideFrom(Vec2 offset);
    void Shake();
    void Stop();
    [[nodiscard]] bool IsMoving() const;
    // The offset drawn now, from the element's place.
    [[nodiscard]] Vec2 Offset() const;

protected:
    void Update() override;

private:
    [[nodiscard]] static double Now();

    double _glideStart = -1.0;
    Vec2 _glideFrom{0.0f, 0.0f};
    double _shakeStart = -1.0;
};

}  // namespace ballfall
