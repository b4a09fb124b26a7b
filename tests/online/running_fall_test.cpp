#include "online/running_fall.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/world.h"
#include "rules/server_ball.h"
#include "rules/simulated_drop.h"
#include "rules/unseen_fall_doubles.h"

namespace ballfall {
namespace {

// The rules' own timed fall of a ball whose portal frames nobody sees: what
// the server's fall along the course must match, move for move and frame
// for frame.
using test::Points;
using test::RulesPlayer;
using test::UnseenBall;

// What can be seen of a fall at one frame: the ball where the server has
// it, the scores, the board and its unused portals, and whether it rested.
struct Seen {
    Vec2 posses;
    std::int32_t ballScore = 0;
    std::int32_t playerScore = 0;
    Vec3 size;
    std::vector<std::string> board;
    std::vector<Vec2> portals;
    bool rested = false;

    bool operator==(const Seen& other) const {
        return posses == other.posses && ballScore == other.ballScore &&
               playerScore == other.playerScore && size == other.size && board == other.board &&
               portals == other.portals && rested == other.rested;
    }
};

std::string Describe(const Seen& seen) {
    std::string text = "ball (" + std::to_string(seen.posses.x) + ", " +
                       std::to_string(seen.posses.y) + ") score " + std::to_string(seen.ballScore) +
                       " player " + std::to_string(seen.playerScore) +
                       (seen.rested ? " rested" : "") + " portals " +
                       std::to_string(seen.portals.size()) + "\n";
    for (const std::string& line : seen.board) text += line + "\n";
    return text;
}

// One drop after another from every column, on two copies of a generated
// board (the balls pile up, rotate cells flip, portals are used up): the
// rules' fall on one, the fall along the course on the other, in one world
// whose frames come at uneven times (the waits' lateness adds up the same
// way only if both wait alike). Every frame must look the same on both.
struct Pacing {
    const char* name;
    std::vector<double> frames;  // seconds between frames, repeated
};
void PrintTo(const Pacing& pacing, std::ostream* out) { *out << pacing.name; }

class RunningFallTest : public ::testing::TestWithParam<Pacing> {};

TEST_P(RunningFallTest, FollowsTheRulesFrameForFrame) {
    const std::vector<double>& frames = GetParam().frames;
    engine::ManualClock clock;
    engine::World world(engine::World::Settings{.headless = true, .clock = &clock});
    engine::World::Scope scope(world);
    std::size_t falls = 0;
    std::size_t jumps = 0;
    std::size_t asides = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        engine::Random randomA(seed);
        engine::Random randomB(seed);
        PlainBoard rulesBoard = PlainBoard::Generate(randomA);
        PlainBoard courseBoard = PlainBoard::Generate(randomB);
        for (std::int32_t drop = 0; drop < 2 * rulesBoard.width; ++drop) {
            const Vec2 start(1.0f, static_cast<float>(drop % rulesBoard.width));
            const std::int32_t startScore = 10 * drop;
            const std::int32_t startPoints = 100 * drop;

            UnseenBall ball{start, startScore};
            Points points{startPoints};
            RulesPlayer player{RulesPlayer::Status::Moving, &points};
            bool rulesRested = false;

            RunningFall fall;
            fall.moving = {start, startScore, Vec3::One()};
            fall.points.score = startPoints;
            fall.course = WorkOutFallCourse(courseBoard.gridInfos, courseBoard.portalPositions,
                                            start, startScore);
            for (const FallMove& move : fall.course) {
                jumps += move.kind == FallMove::Kind::Jump ? 1 : 0;
                asides += move.kind == FallMove::Kind::Aside ? 1 : 0;
            }
            bool courseRested = false;

            auto seenRules = [&] {
                return Seen{ball.posses,
                            ball.score,
                            points.score,
                            ball.size,
                            BoardLines(rulesBoard.gridInfos),
                            rulesBoard.portalPositions,
                            rulesRested};
            };
            engine::RoutineHandle following;
            auto seenCourse = [&] {
                // What a reader sees: the fall brought up to now.
                fall.CatchUp(following);
                return Seen{fall.moving.posses,
                            fall.moving.score,
                            fall.points.score,
                            fall.moving.size,
                            BoardLines(courseBoard.gridInfos),
                            courseBoard.portalPositions,
                            courseRested};
            };

            engine::RoutineHost host(world.Routines());
            host.Start(ServerBall::MoveBallRoutine(ball, player, rulesBoard.gridInfos,
                                                   rulesBoard.portalPositions, {},
                                                   [&] { rulesRested = true; }));
            following = host.Start(fall.Follow(courseBoard.gridInfos, courseBoard.portalPositions,
                                               [&] { courseRested = true; }));
            ASSERT_EQ(seenRules(), seenCourse()) << "seed " << seed << " drop " << drop;
            for (std::size_t frame = 0; frame < 10000 && !(rulesRested && courseRested); ++frame) {
                clock.Advance(frames[frame % frames.size()]);
                world.Step();
                ASSERT_EQ(seenRules(), seenCourse())
                    << "seed " << seed << " drop " << drop << " frame " << frame << "\nrules:\n"
                    << Describe(seenRules()) << "course:\n"
                    << Describe(seenCourse());
            }
            ASSERT_TRUE(rulesRested && courseRested);
            ++falls;
        }
    }
    // The boards exercised every kind of move.
    EXPECT_EQ(falls, 12u * 20u);
    EXPECT_GT(jumps, 0u);
    EXPECT_GT(asides, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pacings, RunningFallTest,
                         ::testing::Values(Pacing{"OnTheWaits", {0.01}},
                                           Pacing{"Millisecond", {0.001}},
                                           Pacing{"Uneven", {0.003, 0.017, 0.041, 0.0005, 0.11}},
                                           Pacing{"Coarse", {0.25}}),
                         [](const ::testing::TestParamInfo<Pacing>& pacing) {
                             return std::string(pacing.param.name);
                         });

}  // namespace
}  // namespace ballfall
