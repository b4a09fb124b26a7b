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
    for (std::size_t i = 0; i < course.size(); ++i) {
        const FallMove& move = course[i];
        if (move.kind == FallMove::Kind::Rest) {
            const Vec2i cell = Utils::ToVec2i(moving.posses);
            board.SetOccupied(cell.x, cell.y);
            // The callback may start the next turn, even the next fall, and
            // drops this record.
            if (rests) rests();
            co_return;
        }
        if (move.kind == FallMove::Kind::Aside) {
            // The rotate cell below the ball's row turned it aside.
            const Vec2i from = Utils::ToVec2i(moving.posses);
            board.FlipRotate(from.x + 1, from.y);
        } else if (move.kind == FallMove::Kind::Down) {
            points.score += ServerBall::RowPoints;
        }
        // A jump is never a course's first move, nor follows another: it is
        // taken with the move into the entry portal (below).
        moving.posses = move.posses;
        moving.score = move.score;

        if (i + 1 < course.size() && course[i + 1].kind == FallMove::Kind::Jump) {
            const FallMove& jump = course[++i];
            // The rules pick the same exit on this board as on the course's.
            (void)ServerBall::BeginPortalJump(board, moving.posses);
            // Nobody sees the server's frames: the jump takes as long in one
            // wait as in its frames.
            co_await engine::WaitSeconds{ServerBall::PortalTime.seconds *
                                         (2 * ServerBall::PortalScaleSteps + 1)};
            moving.posses = jump.posses;
            moving.size = Vec3::One();
            ServerBall::EndPortalJump(board, jump.posses);
        }
        co_await ServerBall::BallMoveTime;
    }
}

}  // namespace ballfall
