#include "online/running_fall.h"

#include <cstddef>
#include <utility>

#include "board/grid_utils.h"
#include "rules/fall_board.h"
#include "rules/server_ball.h"

namespace ballfall {

engine::Routine RunningFall::Follow(GridArray& gridInfos, std::vector<Vec2>& portalPositions,
                                    std::function<void()> rests) {
    GridFallBoard board(gridInfos, portalPositions);
    // Each resume comes a tenth of a second after the last, with this record
    // long out of the cache: where the course's moves are, the running score
    // and the ball's place are kept in the routine's own frame (which the
    // scheduler asks for ahead of the resume), so that a move reads only its
    // entry of the course. The record's fields are only written (the course
    // stays as it is while the fall runs).
    const FallMove* const moves = course.data();
    const std::size_t count = course.size();
    std::int32_t score = points.score;
    Vec2 at = moving.posses;
    for (std::size_t i = 0; i < count; ++i) {
        const FallMove& move = moves[i];
        if (move.kind == FallMove::Kind::Rest) {
            const Vec2i cell = Utils::ToVec2i(at);
            board.SetOccupied(cell.x, cell.y);
            // The callback may start the next turn, even the next fall, and
            // drops this record.
            if (rests) rests();
            co_return;
        }
        if (move.kind == FallMove::Kind::Aside) {
            // The rotate cell below the ball's row turned it aside.
            const Vec2i from = Utils::ToVec2i(at);
            board.FlipRotate(from.x + 1, from.y);
        } else if (move.kind == FallMove::Kind::Down) {
            score += ServerBall::RowPoints;
            points.score = score;
        }
        // A jump is never a course's first move, nor follows another: it is
        // taken with the move into the entry portal (below).
        at = move.posses;
        moving.posses = at;
        moving.score = move.score;

        if (i + 1 < count && moves[i + 1].kind == FallMove::Kind::Jump) {
            const FallMove& jump = moves[++i];
            // The rules pick the same exit on this board as on the course's.
            (void)ServerBall::BeginPortalJump(board, at);
            // Nobody sees the server's frames: the jump takes as long in one
            // wait as in its frames.
            co_await engine::WaitSeconds{ServerBall::PortalTime.seconds *
                                         (2 * ServerBall::PortalScaleSteps + 1)};
            at = jump.posses;
            moving.posses = at;
            moving.size = Vec3::One();
            ServerBall::EndPortalJump(board, jump.posses);
        }
        co_await ServerBall::BallMoveTime;
    }
}

}  // namespace ballfall
