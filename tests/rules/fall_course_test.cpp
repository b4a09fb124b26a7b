/*
 * Checks that a fall worked out in advance as a list of moves shows the same as the fall played
 * step by step on a clock. RunTimedFall drives ServerBall::MoveBallRoutine with a ball that notes
 * what it shows, and ShownByFrames brings the frames of a worked-out course into the same form.
 * Changes then strips entries that alter nothing, so the two lists can be compared one by one.
 * Further tests fix the pace in seconds and the byte form of a move.
 */
#include "rules/fall_course.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "board/move_status.h"
#include "engine/world.h"
#include "rules/server_ball.h"
#include "support/board_builder.h"

namespace ballfall {
namespace {

using test::MakeBoard;
using test::TextBoard;

// What is shown of a ball at one moment.
struct Shown {
    double at = 0.0;
    Vec2 posses;
    // The x of the ball's scale: 1 at full size, 0 in the middle of a portal jump.
    float size = 1.0f;
    std::int32_t score = 0;
};

// A ball for the timed fall that notes what it shows and when.
struct TimedBall {
    std::vector<Shown>* shown = nullptr;
    Vec2 posses;
    std::int32_t score = 0;
    float size = 1.0f;

    [[nodiscard]] Vec2 GetPosses() const { return posses; }
    void SetPosses(Vec2 value) {
        posses = value;
        Note();
    }
    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) {
        score = value;
        Note();
    }
    void SetSize(Vec3 value) {
        size = value.x;
        Note();
    }
    // One entry per moment: later writes of the same moment replace it.
    void Note() {
        const double now = engine::World::Current().Time();
        // A step down sets position and score at the same moment, and a jump sets position and
        // size. Keeping the last write of a moment leaves out the half-done states between two
        // setters. The times are doubles, so they are compared within 1e-6 and not for equality.
        if (!shown->empty() && std::abs(shown->back().at - now) < 1e-6) shown->pop_back();
        shown->push_back({now, posses, size, score});
    }
};

struct Points {
    std::int32_t score = 0;
    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
};

struct TimedPlayer {
    MoveStatus moveStatus = MoveStatus::Moving;
    Points* gamePlayer = nullptr;
};

// The timed fall of a ball from the waiting row in `column`, on a manual
// clock: what it showed, moment by moment, and the board it left.
struct TimedFall {
    std::vector<Shown> shown;
    TextBoard board;
};

// Runs the fall in 10 ms steps until the rest callback sets rested. The limit of 1000 steps is 10
// s of manual time, so a fall that doesn't end gives a failed check and not a hang.
TimedFall RunTimedFall(const std::vector<std::string>& rows, const std::vector<Vec2>& portals,
                       std::int32_t column) {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope(world);
    engine::RoutineHost host(world.Routines());
    TimedFall fall;
    fall.board = MakeBoard(rows, portals);
    TimedBall ball{&fall.shown, Vec2(1.0f, static_cast<float>(column))};
    Points points;
    TimedPlayer player{MoveStatus::Moving, &points};
    bool rested = false;
    // The first move is made inside Start, at time 0. A ball that can't move has therefore rested
    // before the loop begins, and the loop body doesn't run.
    host.Start(ServerBall::MoveBallRoutine(ball, player, fall.board.gridInfos,
                                           fall.board.portalPositions, {}, [&] { rested = true; }));
    for (int i = 0; i < 1000 && !rested; ++i) {
        clock.Advance(0.01);
        world.Step();
    }
    EXPECT_TRUE(rested);
    return fall;
}

// What the frames of a course show, moment by moment, from the ball's start.
std::vector<Shown> ShownByFrames(const std::vector<FallFrame>& frames) {
    std::vector<Shown> shown;
    for (const FallFrame& frame : frames) {
        const Shown now{frame.at, frame.posses, frame.size.x, frame.score};
        if (!shown.empty() && std::abs(shown.back().at - now.at) < 1e-6) shown.pop_back();
        shown.push_back(now);
    }
    return shown;
}

// The moments at which what is shown changes, from the ball at `start`.
std::vector<Shown> Changes(const std::vector<Shown>& shown, Vec2 start) {
    std::vector<Shown> changes;
    Shown last{0.0, start, 1.0f, 0};
    for (const Shown& s : shown) {
        if (last.posses == s.posses && last.size == s.size && last.score == s.score) continue;
        changes.push_back(s);
        last = s;
    }
    return changes;
}

std::vector<GridInfo> Cells(const GridArray& board) {
    std::vector<GridInfo> cells;
    for (std::int32_t r = 0; r < board.Rows(); ++r) {
        for (std::int32_t c = 0; c < board.Columns(); ++c) cells.push_back(board(r, c));
    }
    return cells;
}

struct CourseCase {
    const char* name;
    std::vector<std::string> rows;
    std::vector<Vec2> portals;
    std::int32_t column;
    std::vector<FallMove::Kind> kinds;
};

using K = FallMove::Kind;

// The kinds can be traced on the boards. In the last case the ball at (1, 0) meets the > at (2,
// 0), goes aside to (1, 1), which is a portal, jumps to (4, 0), moves down to (5, 0) and rests on
// the bottom row.
const CourseCase CourseCases[] = {
    {"straight down", {"S", ".", ".", "."}, {}, 0, {K::Down, K::Down, K::Rest}},
    {"blocked at once", {"S", ".", "#"}, {}, 0, {K::Rest}},
    {"turned aside, then down",
     {"SS", "..", ">.", ".."},
     {},
     0,
     {K::Aside, K::Down, K::Down, K::Rest}},
    {"turned toward the edge", {"SS", "..", "<.", ".."}, {}, 0, {K::Rest}},
    {"through a portal",
     {"S.", "..", "O.", "..", ".O", ".."},
     {Vec2(2, 0), Vec2(4, 1)},
     0,
     {K::Down, K::Jump, K::Down, K::Rest}},
    {"a portal without a partner",
     {"S", ".", "O", "."},
     {Vec2(2, 0)},
     0,
     {K::Down, K::Down, K::Rest}},
    {"turned aside into a portal",
     {"SS", ".O", ">.", "..", "O.", ".."},
     {Vec2(1, 1), Vec2(4, 0)},
     0,
     {K::Aside, K::Jump, K::Down, K::Rest}},
};

TEST(FallCourseTest, TheCourseShowsWhatTheTimedFallDoesAtItsPace) {
    for (const CourseCase& c : CourseCases) {
        const TimedFall timed = RunTimedFall(c.rows, c.portals, c.column);
        // A second board from the same text, since the timed fall has already changed its own.
        const TextBoard start = MakeBoard(c.rows, c.portals);
        const std::vector<GridInfo> before = Cells(start.gridInfos);
        const FallCourse course = WorkOutFallCourse(start.gridInfos, start.portalPositions,
                                                    Vec2(1.0f, static_cast<float>(c.column)), 0);

        std::vector<K> kinds;
        for (const FallMove& move : course) kinds.push_back(move.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(Cells(start.gridInfos), before) << c.name << ": the board itself is not changed";

        const Vec2 from(1.0f, static_cast<float>(c.column));
        const std::vector<Shown> expected = Changes(timed.shown, from);
        const std::vector<Shown> got = Changes(ShownByFrames(FallFrames(course)), from);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The tolerance of 1 ms is far below the 10 ms step, so a change shown one frame early
            // or late still fails.
            EXPECT_NEAR(got[i].at, expected[i].at, 1e-3) << c.name << ", change " << i;
            EXPECT_EQ(got[i].posses, expected[i].posses) << c.name << ", change " << i;
            EXPECT_FLOAT_EQ(got[i].size, expected[i].size) << c.name << ", change " << i;
            EXPECT_EQ(got[i].score, expected[i].score) << c.name << ", change " << i;
        }

        // The cells of the course are exactly the changes the fall made.
        TextBoard replayed = MakeBoard(c.rows, c.portals);
        // The moves are applied in order, so if two of them change the same cell, the later state
        // stands.
        for (const FallMove& move : course) {
            for (const GridInfo& cell : move.cells) {
                const Vec2i at = Utils::ToVec2i(cell.pos);
                replayed.gridInfos(at.x, at.y) = cell;
            }
        }
        EXPECT_EQ(Cells(replayed.gridInfos), Cells(timed.board.gridInfos)) << c.name;
        // A ball that is blocked at once notes nothing, so its end is the cell it started from.
        EXPECT_EQ(course.back().posses, timed.shown.empty() ? from : timed.shown.back().posses)
            << c.name;
    }
}

TEST(FallCourseTest, FramesKeepTheRulesPace) {
    const TextBoard board =
        MakeBoard({"S.", "..", "O.", "..", ".O", ".."}, {Vec2(2, 0), Vec2(4, 1)});
    const FallCourse course =
        WorkOutFallCourse(board.gridInfos, board.portalPositions, Vec2(1, 0), 0);
    const std::vector<FallFrame> frames = FallFrames(course);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().at, 0.0) << "the first move at once";
    EXPECT_EQ(frames.front().posses, Vec2(2, 0));
    // Down into the portal at 0, 21 frames of 0.01 s, 0.1 s, the row down, 0.1 s, the rest.
    EXPECT_NEAR(FallSeconds(course), 0.41, 1e-6);
    // The row down into the portal and the row after it give 10 points each. The jump gives none.
    EXPECT_EQ(course.back().score, 20);
    EXPECT_EQ(frames.back().size, Vec3::One());
}

// Equal moves and no bytes left over show that writer and reader agree on the length of a move as
// well as on its content.
TEST(FallCourseTest, AMoveTravelsAsItsBytesAndAnUnknownKindIsRefused) {
    const TextBoard board = MakeBoard({"SS", "..", ">.", ".."});
    const FallCourse course =
        WorkOutFallCourse(board.gridInfos, board.portalPositions, Vec2(1, 0), 0);
    engine::NetWriter writer;
    writer.Write(course);
    FallCourse read;
    {
        engine::NetReader reader(writer.Bytes());
        ASSERT_TRUE(reader.Read(read));
        EXPECT_EQ(reader.Remaining(), 0u);
    }
    EXPECT_EQ(read, course);

    engine::NetWriter bad;
    bad.Write(std::vector<FallMove>{FallMove{}});
    std::vector<std::uint8_t> bytes = bad.Take();
    // The count takes bytes 0 to 3 and the presence byte is byte 4, which puts the kind at 5. The
    // other bytes stay as they were written.
    bytes[5] = 4;  // the first move's kind: after the count and the presence byte
    engine::NetReader reader(bytes);
    EXPECT_FALSE(reader.Read(read));
}

}  // namespace
}  // namespace ballfall
