#pragma once

#include <cstdint>

#include "board/grid_info.h"
#include "engine/ui/components.h"

namespace ballfall {

// The view of one offline ball: it stands in a cell of the current board
// view, shows its score, and in the selector and waiting rows shows itself
// only while its owner is to move. It keeps no rules; the match flow and the
// fall sequence move it.
class OfflinePlayerBall : public engine::ui::Component {
public:
    // The ball has been dropped or found stuck (used by the match flow only).
    bool isMoved = false;
    // Configured: the label that shows the score.
    engine::ui::Text* scoreText = nullptr;
    // Optional, configured: a mark shown over a waiting ball that can no
    // longer fall (a cross), and one shown round the waiting ball under the
    // selector (a ring). Such a ball is also drawn faded.
    engine::ui::Element* usedMark = nullptr;
    engine::ui::Element* focusMark = nullptr;
    // How faded a used waiting ball is drawn (alpha share).
    static constexpr float UsedAlpha = 0.45f;
    // A ball counts as resting in a cell once it has stayed this long; one
    // that passes by in a fall does not close the way of the ball above it.
    static constexpr double RestSeconds = 0.15;

    [[nodiscard]] Vec2 GetPosses() const { return _posses; }
    // Stores the position and moves the view into cell (truncated row, column).
    void SetPosses(Vec2 value);
    [[nodiscard]] bool GetActiveStatus() const { return _activeStatus; }
    void SetActiveStatus(bool value);
    [[nodiscard]] std::int32_t GetScore() const { return _score; }
    void SetScore(std::int32_t value);
    [[nodiscard]] Vec3 GetSize() const { return _size; }
    void SetSize(Vec3 value);
    [[nodiscard]] bool GetIsMoved() const { return isMoved; }
    void SetIsMoved(bool value) { isMoved = value; }

    // Moves the view into cell (i, j) of the current board view, centred, at scale 1.
    void SetParent(std::int32_t i, std::int32_t j);
    // Shows or hides the image and the label; in the field rows always shows.
    void SetObjectActiveStatus(bool value);

    // How the view reads (drawing only; the rules keep their own state): a
    // waiting ball that is used or whose way down is closed (an obstacle or
    // a resting ball right below) looks used; the available waiting ball
    // under the selector is in focus.
    [[nodiscard]] bool LooksUsed() const;
    [[nodiscard]] bool InFocus() const;
    // Whether the ball has stayed in its cell long enough to block the one above.
    [[nodiscard]] bool Rests() const;

protected:
    void OnCreated() override;
    void Update() override;

private:
    Vec2 _posses{-1.0f, -1.0f};
    bool _activeStatus = false;
    std::int32_t _score = 0;
    Vec3 _size = Vec3::One();
    double _placedAt = 0.0;
    engine::ui::Image* _ballImage = nullptr;
    engine::ui::Placement* _placement = nullptr;
};

// The shown waiting ball view in the selector's column of the current board
// view, or null. When it is shown and looks used, it shakes and true is returned:
// the feedback for a drop that the game will refuse.
OfflinePlayerBall* WaitingBallUnderSelector();
bool ShakeIfDropRefused();

}  // namespace ballfall
