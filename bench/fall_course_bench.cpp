// What a drop costs the server before its fall runs: working out the fall's
// whole course (sent to the clients as one message) on generated boards.
#include <benchmark/benchmark.h>

#include <vector>

#include "board/board_generator.h"
#include "board/board_layout.h"
#include "engine/random.h"
#include "rules/fall_course.h"

namespace ballfall {
namespace {

struct Board {
    GridList grids;
    GridArray gridInfos{BoardLayout::Height, BoardLayout::Width};
    std::vector<Vec2> portalPositions;
};

// Boards as rooms get them, from a fixed seed.
std::vector<Board> MakeBoards(std::size_t count) {
    engine::Random random(17);
    std::vector<Board> boards(count);
    for (Board& board : boards) {
        BoardGenerator::CreateCells(random, BoardLayout::Width, BoardLayout::Height, board.grids,
                                    &board.gridInfos);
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

}  // namespace
}  // namespace ballfall
