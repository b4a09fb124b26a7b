#include "rules/fall_course.h"

#include <memory>

#include "board/grid_utils.h"
#include "rules/server_ball.h"

namespace ballfall {

namespace {

bool SameCells(const GridList& a, const GridList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i]) {
            if (a[i] != b[i]) return false;
        } else if (!(*a[i] == *b[i])) {
            return false;
        }
    }
    return true;
}

// Cells of their own: the course must not share the board's cells, which
// the running fall changes after the course was sent.
GridArray CopyOf(const GridArray& gridInfos) {
    GridArray copy(gridInfos.Rows(), gridInfos.Columns());
    for (std::int32_t r = 0; r < gridInfos.Rows(); ++r) {
        for (std::int32_t c = 0; c < gridInfos.Columns(); ++c) {
            if (const GridPtr& cell = gridInfos(r, c))
                copy(r, c) = std::make_shared<GridInfo>(*cell);
        }
    }
    return copy;
}

GridPtr Snapshot(const GridArray& board, Vec2i cell) {
    return std::make_shared<GridInfo>(*board(cell.x, cell.y));
}

Vec2 CellPosition(Vec2i cell) {
    return Vec2(static_cast<float>(cell.x), static_cast<float>(cell.y));
}

Vec3 Scale(int step) {
    const float s = static_cast<float>(step) / static_cast<float>(ServerBall::PortalScaleSteps);
    return Vec3(s, s, s);
}

}  // namespace

bool FallMove::operator==(const FallMove& other) const {
    return kind == other.kind && posses == other.posses && score == other.score &&
           SameCells(cells, other.cells);
}

FallCourse WorkOutFallCourse(const GridArray& gridInfos, const std::vector<Vec2>& portalPositions,
                             Vec2 start, std::int32_t score) {
    GridArray cells = CopyOf(gridInfos);
    std::vector<Vec2> portals = portalPositions;
    GridFallBoard board(cells, portals);
    FallCourse course;
    Vec2 position = start;
    // The same tests in the same order as the timed fall (ServerBall::MoveBallRoutine).
    for (;;) {
        const Vec2i at = Utils::ToVec2i(position);
        const ServerBall::Step step = ServerBall::FallStep(board, at);
        if (step.kind == ServerBall::StepKind::Rests) {
            course.push_back({FallMove::Kind::Rest, position, score, {Snapshot(cells, step.cell)}});
            return course;
        }
        if (step.kind == ServerBall::StepKind::Aside) {
            position = CellPosition(step.cell);
            course.push_back(
                {FallMove::Kind::Aside, position, score, {Snapshot(cells, Vec2i{at.x + 1, at.y})}});
        } else {
            position = position + Vec2(1.0f, 0.0f);
            score += ServerBall::RowPoints;
            course.push_back({FallMove::Kind::Down, position, score, {}});
        }
        if (step.entersPortal) {
            const Vec2 entry = position;
            if (const std::optional<Vec2> exit = ServerBall::BeginPortalJump(board, entry)) {
                ServerBall::EndPortalJump(board, *exit);
                position = *exit;
                course.push_back({FallMove::Kind::Jump,
                                  position,
                                  score,
                                  {Snapshot(cells, Utils::ToVec2i(entry)),
                                   Snapshot(cells, Utils::ToVec2i(*exit))}});
            }
        }
    }
}

std::vector<FallFrame> FallFrames(const FallCourse& course) {
    const double moveTime = ServerBall::BallMoveTime.seconds;
    const double portalTime = ServerBall::PortalTime.seconds;
    std::vector<FallFrame> frames;
    double t = 0.0;
    Vec2 position;
    for (std::size_t i = 0; i < course.size(); ++i) {
        const FallMove& move = course[i];
        switch (move.kind) {
            case FallMove::Kind::Down:
            case FallMove::Kind::Aside:
                position = move.posses;
                frames.push_back({t, position, Vec3::One(), move.score, move.cells});
                // A move into a portal goes on with the jump at once.
                if (i + 1 >= course.size() || course[i + 1].kind != FallMove::Kind::Jump)
                    t += moveTime;
                break;
            case FallMove::Kind::Jump:
                for (int k = ServerBall::PortalScaleSteps; k >= 1; --k) {
                    frames.push_back({t, position, Scale(k), move.score, {}});
                    t += portalTime;
                }
                position = move.posses;
                frames.push_back({t, position, Scale(0), move.score, {}});
                t += portalTime;
                for (int k = 1; k <= ServerBall::PortalScaleSteps; ++k) {
                    frames.push_back({t, position, Scale(k), move.score, {}});
                    t += portalTime;
                }
                // Both portals are used up once the ball has grown back.
                frames.push_back({t, position, Vec3::One(), move.score, move.cells});
                t += moveTime;
                break;
            case FallMove::Kind::Rest:
                position = move.posses;
                frames.push_back({t, position, Vec3::One(), move.score, move.cells});
                return frames;
        }
    }
    return frames;
}

double FallSeconds(const FallCourse& course) {
    const std::vector<FallFrame> frames = FallFrames(course);
    return frames.empty() ? 0.0 : frames.back().at;
}

}  // namespace ballfall
