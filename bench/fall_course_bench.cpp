// What a drop costs the server: working out the fall's whole course (sent to
// the clients as one message) on generated boards, and running the timed fall
// to its rest.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/rules/unseen_fall_doubles.h"
#include "board/board_generator.h"
#include "board/board_layout.h"
#include "engine/clock.h"
#include "engine/random.h"
#include "engine/world.h"
#include "online/running_fall.h"
#include "rules/fall_course.h"
#include "rules/server_ball.h"

namespace ballfall {
namespace {

struct Board : ListedBoard {
    std::vector<Vec2> portalPositions;
};

// Boards as rooms get them, from a fixed seed.
std::vector<Board> MakeBoards(std::size_t count) {
    engine::Random random(17);
    std::vector<Board> boards(count);
    for (Board& board : boards) {
        BoardGenerator::CreateCells(random, BoardLayout::Width, BoardLayout::Height, board.grids);
        board.ShapeArray(BoardLayout::Height, BoardLayout::Width);
        BoardGenerator::CreatePortals(random, BoardLayout::Width, BoardLayout::PortalCount,
                                      board.grids, board.portalPositions);
    }
    return boards;
}

// One course per iteration, from each column of the waiting row in turn, over
// as many boards as the argument (a thousand rooms' boards do not stay in the
// cache between two drops of one room).
void BM_WorkOutFallCourse(benchmark::State& state) {
    const std::vector<Board> boards = MakeBoards(static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    std::size_t moves = 0;
    for (auto _ : state) {
        const Board& board = boards[next % boards.size()];
        const auto column = static_cast<float>(next % BoardLayout::Width);
        const FallCourse course =
            WorkOutFallCourse(board.gridInfos, board.portalPositions,
                              Vec2(static_cast<float>(BoardLayout::WaitingRow), column), 0);
        moves += course.size();
        benchmark::DoNotOptimize(course.data());
        ++next;
    }
    state.counters["moves_per_course"] =
        static_cast<double>(moves) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorkOutFallCourse)->Arg(1)->Arg(1000)->Unit(benchmark::kNanosecond);

// The rules' timed fall as the server ran it before it followed the course:
// the rules asked again at every move, on a ball whose frames nobody sees.
using test::Points;
using test::RulesPlayer;
using test::UnseenBall;

// One drop per iteration, from each column in turn, over as many boards as
// the argument: the course worked out, then the timed fall run to its rest
// with the world stepped at the rules' pace. FollowCourse: the server's fall
// along the course (RunningFall::Follow); otherwise the rules' fall. The
// boards fill up as balls come to rest, so they are drawn anew (untimed)
// once every column of every board has had a drop.
template <bool FollowCourse>
void BM_ServerFall(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<Board> boards = MakeBoards(count);
    engine::ManualClock clock;
    engine::World world(engine::World::Settings{.headless = true, .clock = &clock});
    engine::World::Scope scope(world);
    engine::RoutineHost host(world.Routines());
    std::size_t next = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
        if (next == count * BoardLayout::Width) {
            state.PauseTiming();
            boards = MakeBoards(count);
            next = 0;
            state.ResumeTiming();
        }
        Board& board = boards[next % count];
        const Vec2 start(static_cast<float>(BoardLayout::WaitingRow),
                         static_cast<float>((next / count) % BoardLayout::Width));
        ++next;
        RunningFall fall;
        fall.moving = {start, 0, Vec3::One()};
        fall.course = WorkOutFallCourse(board.gridInfos, board.portalPositions, start, 0);
        bool rested = false;
        UnseenBall ball{start};
        Points points;
        RulesPlayer player{RulesPlayer::Status::Moving, &points};
        if constexpr (FollowCourse) {
            host.Start(fall.Follow(board.gridInfos, board.portalPositions, [&] { rested = true; }));
        } else {
            host.Start(ServerBall::MoveBallRoutine(
                ball, player, board.gridInfos, board.portalPositions, {}, [&] { rested = true; }));
        }
        while (!rested) {
            clock.Advance(ServerBall::BallMoveTime.seconds);
            world.Step();
            ++steps;
        }
    }
    state.counters["steps_per_fall"] =
        static_cast<double>(steps) / static_cast<double>(state.iterations());
}
void BM_ServerFallByTheRules(benchmark::State& state) { BM_ServerFall<false>(state); }
void BM_ServerFallAlongTheCourse(benchmark::State& state) { BM_ServerFall<true>(state); }
BENCHMARK(BM_ServerFallByTheRules)->Arg(1)->Arg(1000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ServerFallAlongTheCourse)->Arg(1)->Arg(1000)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace ballfall
