#include "rules/fall_course.h"

#include <utility>

#include "board/grid_utils.h"
#include "rules/server_ball.h"

namespace ballfall {

namespace {

// The board as the course's fall sees it: the game's cells, read where they
// are, with the few cells the fall changes (a flipped rotate cell, used
// portals, the resting cell) copied on their first change. The course must
// not change the board's cells, which the running fall changes after the
// course was sent; copying only what changes keeps a drop from copying the
// whole board.
class CourseBoard : public GridInfoCells<CourseBoard> {
public:
    CourseBoard(const GridArray& gridInfos, const std::vector<Vec2>& portalPositions)
        : _gridInfos(&gridInfos), _portals(portalPositions) {}

    [[nodiscard]] std::int32_t Rows() const { return _gridInfos->Rows(); }
    [[nodiscard]] std::int32_t Columns() const { return _gridInfos->Columns(); }

    [[nodiscard]] std::int32_t PortalCount() const {
        return static_cast<std::int32_t>(_portals.size());
    }
    [[nodiscard]] Vec2 PortalAt(std::int32_t index) const {
        return _portals[static_cast<std::size_t>(index)];
    }
    void ErasePortal(std::int32_t index) { _portals.erase(_portals.begin() + index); }

    // The cell as the fall has left it so far, as a cell of its own.
    [[nodiscard]] GridInfo Snapshot(Vec2i at) const { return ReadCell(at.x, at.y); }

private:
    friend class GridInfoCells<CourseBoard>;
    struct Change {
        std::int32_t row;
        std::int32_t column;
        GridInfo cell;
    };

    [[nodiscard]] const GridInfo& ReadCell(std::int32_t r, std::int32_t c) const {
        for (const Change& change : _changes) {
            if (change.row == r && change.column == c) return change.cell;
        }
        return (*_gridInfos)(r, c);
    }
    GridInfo& WriteCell(std::int32_t r, std::int32_t c) {
        for (Change& change : _changes) {
            if (change.row == r && change.column == c) return change.cell;
        }
        _changes.push_back({r, c, (*_gridInfos)(r, c)});
        return _changes.back().cell;
    }

    const GridArray* _gridInfos;
    std::vector<Vec2> _portals;
    // A fall changes a handful of cells: a list beats a map.
    std::vector<Change> _changes;
};
static_assert(FallBoard<CourseBoard>);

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
           cells == other.cells;
}

FallCourse WorkOutFallCourse(const GridArray& gridInfos, const std::vector<Vec2>& portalPositions,
                             Vec2 start, std::int32_t score) {
    CourseBoard board(gridInfos, portalPositions);
    // The moves are gathered in storage kept for the thread and then moved
    // into a course of their exact number: one block for the moves instead
    // of a growth every few moves, and no room to spare while the fall runs.
    static thread_local FallCourse gathered;
    gathered.clear();
    auto finish = [] {
        FallCourse course;
        course.reserve(gathered.size());
        for (FallMove& move : gathered) course.push_back(std::move(move));
        gathered.clear();
        return course;
    };
    FallCourse& course = gathered;
    Vec2 position = start;
    // The same tests in the same order as the timed fall (ServerBall::MoveBallRoutine).
    for (;;) {
        const Vec2i at = Utils::ToVec2i(position);
        const ServerBall::Step step = ServerBall::FallStep(board, at);
        if (step.kind == ServerBall::StepKind::Rests) {
            course.push_back({FallMove::Kind::Rest, position, score, {board.Snapshot(step.cell)}});
            return finish();
        }
        if (step.kind == ServerBall::StepKind::Aside) {
            position = CellPosition(step.cell);
            course.push_back(
                {FallMove::Kind::Aside, position, score, {board.Snapshot(Vec2i{at.x + 1, at.y})}});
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
                                  {board.Snapshot(Utils::ToVec2i(entry)),
                                   board.Snapshot(Utils::ToVec2i(*exit))}});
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
