/*
 * Shows one ball on the board: its place, score and visibility, and whether it can still be
 * dropped. Setting a position plays the sound of the move, notes the time and puts the ball into
 * the matching board cell. Each frame Update then looks at the neighbouring cells through the
 * current board view to dim the ball or mark it as in focus. The free functions at the end find
 * the waiting ball in the selector's column and give feedback when its drop is refused.
 */
#include "views/offline_player_ball.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board_layout.h"
#include "board/grid_utils.h"
#include "engine/sound.h"
#include "engine/world.h"
#include "views/board_motion.h"
#include "views/grid.h"
#include "views/grid_system.h"
#include "views/offline_player_ball_selector.h"
#include "views/sound_cues.h"

namespace ballfall {

namespace {

// The sound of a move between two cells: leaving the waiting rows, one row
// down, one column aside, or farther (a portal); none from off the board.
std::string_view MoveCue(Vec2i from, Vec2i to) {
    if (from.x < 0 || from.y < 0 || to.x < 0) return {};
    // Moves within the waiting rows are silent; entering the field counts as a drop whatever the
    // column.
    if (from.x < BoardLayout::FirstFieldRow) {
        return to.x >= BoardLayout::FirstFieldRow ? cues::Drop : std::string_view{};
    }
    // x is the row and y the column: (5, 3) to (6, 3) in the field is a row step, (5, 3) to (5, 4)
    // a turn aside, and (5, 3) to (8, 3) a portal.
    if (to.y == from.y && to.x == from.x + 1) return cues::Row;
    if (to.x == from.x && std::abs(to.y - from.y) == 1) return cues::TurnAside;
    return cues::Portal;
}

bool InWaitingRows(Vec2 posses) {
    return posses.x >= 0.0f && posses.x < static_cast<float>(BoardLayout::FirstFieldRow);
}

// The component of type T on a child of the board view's cell, or null.
template <class T>
T* InCell(std::int32_t row, std::int32_t column, const engine::ui::Component* besides = nullptr) {
    GridSystem* board = GridSystem::Singleton();
    Grid* cell = board ? board->GetGrid(row, column) : nullptr;
    if (!cell) return nullptr;
    for (const auto& child : cell->GetElement().Children()) {
        if (child->IsRemoved()) continue;
        // `besides` lets a ball search for another ball without finding itself.
        if (T* found = child->GetComponent<T>(); found && found != besides) return found;
    }
    return nullptr;
}

}  // namespace

void OfflinePlayerBall::OnCreated() {
    _ballImage = GetComponent<engine::ui::Image>();
    _placement = &GetElement().placement;
}

void OfflinePlayerBall::SetPosses(Vec2 value) {
    const Vec2i from = Utils::ToVec2i(_posses);
    const Vec2i to = Utils::ToVec2i(value);
    if (!(from == to)) {
        // Stamped on a change of cell alone, so setting the same cell again neither restarts the
        // rest time nor repeats the sound. SetParent below runs either way.
        _placedAt = engine::World::Current().Time();
        if (const std::string_view cue = MoveCue(from, to); !cue.empty()) engine::PlaySound(cue);
    }
    _posses = value;
    const Vec2i cell = Utils::ToVec2i(value);
    SetParent(cell.x, cell.y);
}

void OfflinePlayerBall::SetActiveStatus(bool value) {
    _activeStatus = value;
    SetObjectActiveStatus(value);
}

void OfflinePlayerBall::SetScore(std::int32_t value) {
    _score = value;
    if (scoreText) scoreText->text = std::to_string(value);
}

void OfflinePlayerBall::SetSize(Vec3 value) {
    _size = value;
    if (_placement) _placement->scale = value;
}

void OfflinePlayerBall::SetParent(std::int32_t i, std::int32_t j) {
    PlaceInBoardCell(GetElement(), i, j);
}

void OfflinePlayerBall::SetObjectActiveStatus(bool value) {
    // An inactive ball is hidden while it waits but stays visible in the field. The row is read at
    // this call and SetPosses does not refresh it, so the position should be set before the
    // status.
    const bool visible = value || _posses.x >= static_cast<float>(BoardLayout::FirstFieldRow);
    if (_ballImage) _ballImage->enabled = visible;
    if (scoreText) scoreText->GetElement().SetShown(visible);
}

bool OfflinePlayerBall::Rests() const {
    // Time in the present cell tells a ball that has settled from one that is passing through.
    return engine::World::Current().Time() - _placedAt >= RestSeconds;
}

// A waiting ball looks used once it has moved or when the field cell below is blocked, by an
// obstacle or by a ball at rest. Without a board view only `isMoved` can make it so.
bool OfflinePlayerBall::LooksUsed() const {
    if (!InWaitingRows(_posses)) return false;
    if (isMoved) return true;
    const Vec2i at = Utils::ToVec2i(_posses);
    GridSystem* board = GridSystem::Singleton();
    const Grid* below = board ? board->GetGrid(at.x + 1, at.y) : nullptr;
    // A ball in an upper waiting row has another waiting row below it, so what lies there does not
    // count as blocking.
    if (!below || at.x + 1 < BoardLayout::FirstFieldRow) return false;
    if (below->GetIsObstacle()) return true;
    const OfflinePlayerBall* resting = InCell<OfflinePlayerBall>(at.x + 1, at.y, this);
    return resting && resting->Rests();
}

bool OfflinePlayerBall::InFocus() const {
    // LooksUsed excludes a blocked ball, so the used and focus marks are not shown together.
    if (!InWaitingRows(_posses) || !_activeStatus || LooksUsed()) return false;
    const Vec2i at = Utils::ToVec2i(_posses);
    return InCell<OfflinePlayerBallSelector>(BoardLayout::SelectorRow, at.y) != nullptr;
}

void OfflinePlayerBall::Update() {
    // A ball without an image counts as seen, so its marks still work.
    const bool seen = _ballImage == nullptr || _ballImage->enabled;
    // Worked out anew each frame, because the cell below can change without this ball being told.
    const bool used = seen && LooksUsed();
    if (_ballImage) _ballImage->color.a = used ? static_cast<std::uint8_t>(255 * UsedAlpha) : 255;
    if (scoreText) scoreText->color.a = used ? static_cast<std::uint8_t>(255 * UsedAlpha) : 255;
    if (usedMark) usedMark->SetShown(used);
    if (focusMark) focusMark->SetShown(seen && InFocus());
}

OfflinePlayerBall* WaitingBallUnderSelector() {
    const OfflinePlayerBallSelector* selector = CurrentSelectorView();
    GridSystem* board = GridSystem::Singleton();
    if (!selector || !board) return nullptr;
    // Both players' balls wait there; the one shown is the turn player's.
    Grid* cell = board->GetGrid(BoardLayout::WaitingRow, Utils::ToVec2i(selector->GetPosses()).y);
    // Null when the selector's column lies outside the board or the cell has been removed.
    if (!cell) return nullptr;
    for (const auto& child : cell->GetElement().Children()) {
        auto* ball = child->GetComponent<OfflinePlayerBall>();
        if (ball && !child->IsRemoved() && ball->GetActiveStatus()) return ball;
    }
    return nullptr;
}

// Returns true when the refusal was shown, false when there is no waiting ball or it does not look
// used. It gives feedback only and leaves the ball's state alone.
bool ShakeIfDropRefused() {
    OfflinePlayerBall* ball = WaitingBallUnderSelector();
    if (!ball || !ball->GetActiveStatus() || !ball->LooksUsed()) return false;
    // The shake is optional; the sound and the result do not depend on it.
    if (auto* motion = ball->GetComponent<BoardMotion>()) motion->Shake();
    engine::PlaySound(cues::Refused);
    return true;
}

}  // namespace ballfall
