#include "online/running_fall.h"

#include <cstddef>
#include <utility>

#include "board/grid_utils.h"
#include "rules/fall_board.h"
#include "rules/server_ball.h"

namespace ballfall {

namespace {
// A portal jump takes as long in one wait as in its frames (nobody sees the
// server's frames), computed as the rules' timed fall computes it.
constexpr float JumpSeconds =
    ServerBall::PortalTime.seconds * (2 * ServerBall::PortalScaleSteps + 1);
}  // namespace

engine::Routine RunningFall::Follow(GridArray& gridInfos, std::vector<Vec2>& portalPositions,
                                    std::function<void()> rests) {
    _gridInfos = &gridInfos;
    _portalPositions = &portalPositions;
    _next = 0;
    _jumping = false;
    _stepsTaken = 0;
    if (course.empty()) co_return;
    // The first move at the drop; a ball that cannot fall rests at once.
    if (course.front().kind != FallMove::Kind::Rest) {
        TakeSteps(1);
        for (;;) {
            const engine::WaitSeries waits = PlanWaits();
            _seriesFirst = _stepsTaken;
            _seriesWaits = waits.count;
            co_await waits;
            // One step after each wait, up to the rest (the series' last
            // wait is the one before it).
            TakeSteps(_seriesFirst + static_cast<std::size_t>(waits.count));
            if (_next >= course.size()) co_return;
            if (!_jumping && course[_next].kind == FallMove::Kind::Rest) break;
        }
    }
    Rest();
    // The callback may start the next turn, even the next fall, and drops
    // this record.
    if (rests) rests();
}

void RunningFall::CatchUp(const engine::RoutineHandle& routine) {
    if (!routine.IsRunning() || _gridInfos == nullptr) return;
    // A series' wait has passed when the scheduler moved it on; none left
    // queued means the routine resumes in this very frame, after all of them.
    const int left = routine.WaitsLeft();
    const int passed = _seriesWaits - left;
    if (passed <= 0) return;
    TakeSteps(_seriesFirst + static_cast<std::size_t>(passed));
}

engine::WaitSeries RunningFall::PlanWaits() const {
    engine::WaitSeries waits{ServerBall::BallMoveTime.seconds, JumpSeconds, 0, 0};
    bool jumping = _jumping;
    std::size_t next = _next;
    while (waits.count < engine::WaitSeries::MaxWaits) {
        // The wait after the last step: the jump's while in one, else a move's.
        if (jumping) waits.longOnes |= std::uint64_t{1} << waits.count;
        ++waits.count;
        // The step after it.
        if (jumping) {
            jumping = false;
            ++next;
            continue;
        }
        if (next >= course.size() || course[next].kind == FallMove::Kind::Rest) break;
        ++next;
        jumping = next < course.size() && course[next].kind == FallMove::Kind::Jump;
    }
    return waits;
}

void RunningFall::TakeSteps(std::size_t steps) {
    if (_stepsTaken >= steps) return;
    GridFallBoard board(*_gridInfos, *_portalPositions);
    const std::size_t count = course.size();
    while (_stepsTaken < steps && _next < count) {
        const FallMove& move = course[_next];
        if (_jumping) {
            // Out of the exit portal; both portals are used up.
            moving.posses = move.posses;
            moving.size = Vec3::One();
            ServerBall::EndPortalJump(board, move.posses);
            _jumping = false;
            ++_next;
            ++_stepsTaken;
            continue;
        }
        if (move.kind == FallMove::Kind::Rest) return;
        if (move.kind == FallMove::Kind::Aside) {
            // The rotate cell below the ball's row turned it aside.
            const Vec2i from = Utils::ToVec2i(moving.posses);
            board.FlipRotate(from.x + 1, from.y);
        } else if (move.kind == FallMove::Kind::Down) {
            points.score += ServerBall::RowPoints;
        }
        moving.posses = move.posses;
        moving.score = move.score;
        ++_next;
        // A jump is never a course's first move, nor follows another: it
        // begins with the move into the entry portal. The rules pick the
        // same exit on this board as on the course's.
        if (_next < count && course[_next].kind == FallMove::Kind::Jump) {
            (void)ServerBall::BeginPortalJump(board, moving.posses);
            _jumping = true;
        }
        ++_stepsTaken;
    }
}

void RunningFall::Rest() {
    GridFallBoard board(*_gridInfos, *_portalPositions);
    const Vec2i cell = Utils::ToVec2i(moving.posses);
    board.SetOccupied(cell.x, cell.y);
}

}  // namespace ballfall
