/*
 * Drops tinted symbols down the component's own element once a watched text equals the winning
 * text. Update drives everything: while there are no pieces it waits for the match and calls
 * Begin, afterwards it places the pieces from elapsed world time, and at `Seconds` it calls End.
 * `_done` then blocks a second shower until OnHidden clears it.
 */
#include "app/celebration.h"

#include <algorithm>

#include "app/art.h"
#include "app/scene_parts.h"
#include "engine/world.h"

namespace ballfall {

namespace {
constexpr float PieceSize = 22.0f;
constexpr float FallUnits = 1000.0f;
}  // namespace

void Celebration::Begin() {
    engine::World& world = engine::World::Current();
    engine::Random& random = world.Rng();
    _started = world.Time();
    for (int k = 0; k < PieceCount; ++k) {
        engine::ui::Element& piece = GetElement().CreateChild("confetti");
        piece.placement.anchor = {0.0f, 0.0f};
        piece.placement.size = {PieceSize, PieceSize};
        const int colour = k % art::PlayerColorCount;
        piece.AddComponent<engine::ui::Image>(
            scene::Named(art::SymbolSprites[static_cast<std::size_t>(colour)]),
            art::PlayerColor(colour));
        // A fraction of the width from 0 to 1, scaled in Update, so a layout change during the
        // fall keeps the pieces spread.
        const float x = static_cast<float>(random.Range(0, 1000)) / 1000.0f;
        const float speed = 0.7f + static_cast<float>(random.Range(0, 600)) / 1000.0f;
        const float spin = static_cast<float>(random.Range(-360, 360));
        const float delay = static_cast<float>(random.Range(0, 400)) / 1000.0f;
        _pieces.push_back(Piece{piece.weak_from_this(), x, speed, spin, delay});
    }
}

void Celebration::End() {
    for (const Piece& piece : _pieces) {
        if (auto element = piece.element.lock()) element->Remove();
    }
    _pieces.clear();
}

void Celebration::Update() {
    if (_done) return;
    if (_pieces.empty()) {
        if (winnerText && !winText.empty() && winnerText->text == winText) Begin();
        return;
    }
    const double elapsed = engine::World::Current().Time() - _started;
    if (elapsed >= Seconds) {
        End();
        _done = true;
        return;
    }
    const engine::ui::Rect area = GetElement().layoutRect;
    for (const Piece& piece : _pieces) {
        auto element = piece.element.lock();
        if (!element) continue;
        // Until its delay has passed a piece keeps t at 0 and waits just above the top edge. At
        // speed 1.0 it then falls 600 units a second.
        const auto t = static_cast<float>(std::max(0.0, elapsed - piece.delay));
        element->placement.position = {piece.x * area.width,
                                       -PieceSize + t * piece.speed * FallUnits * 0.6f};
        element->placement.rotation = piece.spin * t;
    }
}

void Celebration::OnHidden() {
    End();
    _done = false;
}

}  // namespace ballfall
