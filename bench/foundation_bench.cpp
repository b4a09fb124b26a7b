// Benchmarks of the scheduler, board generation and one ball fall.
#include <benchmark/benchmark.h>

#include "engine/clock.h"
#include "engine/random.h"
#include "engine/routines.h"
#include "rules/simulated_drop.h"

namespace {

engine::Routine LongWait(int* resumed) {
    for (;;) {
        co_await engine::WaitSeconds{1000.0f};
        ++*resumed;
    }
}

engine::Routine EveryFrame(int* resumed) {
    for (;;) {
        co_await engine::NextFrame{};
        ++*resumed;
    }
}

// Cost of one frame when `range(0)` routines wait far in the future and 10 are due.
void BM_SchedulerFrameFewDue(benchmark::State& state) {
    engine::Scheduler scheduler;
    engine::RoutineHost host(scheduler);
    int resumed = 0;
    for (int64_t i = 0; i < state.range(0); ++i) host.Start(LongWait(&resumed));
    for (int i = 0; i < 10; ++i) host.Start(EveryFrame(&resumed));
    std::uint64_t frame = 0;
    for (auto _ : state) {
        scheduler.BeginFrame(0, ++frame);
        scheduler.RunDue();
    }
    benchmark::DoNotOptimize(resumed);
    state.SetLabel("10 due per frame");
}
BENCHMARK(BM_SchedulerFrameFewDue)->Arg(1000)->Arg(10000)->Arg(100000);

// Cost per resumed step when every one of `range(0)` routines is due each frame.
void BM_SchedulerResumeAllDue(benchmark::State& state) {
    engine::Scheduler scheduler;
    engine::RoutineHost host(scheduler);
    int resumed = 0;
    for (int64_t i = 0; i < state.range(0); ++i) host.Start(EveryFrame(&resumed));
    std::uint64_t frame = 0;
    for (auto _ : state) {
        scheduler.BeginFrame(0, ++frame);
        scheduler.RunDue();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchedulerResumeAllDue)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_GenerateBoard(benchmark::State& state) {
    engine::Random random(7);
    for (auto _ : state) {
        ballfall::PlainBoard board = ballfall::PlainBoard::Generate(random);
        benchmark::DoNotOptimize(board.grids.data());
    }
}
BENCHMARK(BM_GenerateBoard);

// One complete fall, column 4, on a freshly generated board (generation excluded).
void BM_BallFall(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        engine::Random random(seed++);
        ballfall::PlainBoard board = ballfall::PlainBoard::Generate(random);
        state.ResumeTiming();
        ballfall::DropResult result = ballfall::SimulateDrop(board, 4);
        benchmark::DoNotOptimize(result.playerScore);
    }
}
BENCHMARK(BM_BallFall);

}  // namespace
