// Benchmarks of the scheduler, board generation and one ball fall.
#include <benchmark/benchmark.h>

#include <vector>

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

engine::Routine EveryTenthOfASecond(int* resumed) {
    for (;;) {
        co_await engine::WaitSeconds{0.1f};
        ++*resumed;
    }
}

engine::Routine FallsAsSeries(int* resumed) {
    // A fall of 20 moves awaited as one series, one fall after the other.
    for (;;) {
        co_await engine::WaitSeries{0.1f, 0.21f, 0, 20};
        ++*resumed;
    }
}

// A server's routine queue at `range(0)` running games: each has a fall
// (`fall`), a turn clock of 30 s, and as many clocks stopped at a drop wait
// on; frames come every millisecond. Cost per frame.
void RunFallsAndClocks(benchmark::State& state, engine::Routine (*fall)(int*)) {
    engine::Scheduler scheduler;
    engine::RoutineHost host(scheduler);
    int resumed = 0;
    engine::Micros now = 0;
    std::uint64_t frame = 0;
    std::vector<engine::RoutineHandle> stopped;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // The games' falls started at spread times.
        scheduler.BeginFrame(now += 100'000 / state.range(0), ++frame);
        host.Start(fall(&resumed));
        host.Start(LongWait(&resumed));
        stopped.push_back(host.Start(LongWait(&resumed)));
    }
    for (auto& clock : stopped) clock.Stop();
    for (auto _ : state) {
        scheduler.BeginFrame(now += 1000, ++frame);
        scheduler.RunDue();
        benchmark::DoNotOptimize(scheduler.NextDue());
    }
    state.counters["resumed_per_frame"] =
        static_cast<double>(resumed) / static_cast<double>(state.iterations());
}

// Each game's fall resumed every 0.1 s: about a hundredth of the falls is
// due in each frame.
void BM_SchedulerFallsAndClocks(benchmark::State& state) {
    RunFallsAndClocks(state, EveryTenthOfASecond);
}
BENCHMARK(BM_SchedulerFallsAndClocks)->Arg(500)->Arg(2000)->Arg(20000);

// Each game's fall awaiting its moves as one series (a server's fall now):
// the waits still pass every 0.1 s, in the queue, but the routine resumes
// once per fall.
void BM_SchedulerSeriesFallsAndClocks(benchmark::State& state) {
    RunFallsAndClocks(state, FallsAsSeries);
}
BENCHMARK(BM_SchedulerSeriesFallsAndClocks)->Arg(500)->Arg(2000)->Arg(20000);

// What the server loop asks after every step: the earliest wait, with
// `range(0)` falls spread over the next 0.1 s (some 20 a millisecond at
// 2,000 games) and a hundredth of them stopped while waiting (games ending
// or players leaving mid-fall). Cost per call.
void BM_SchedulerNextDue(benchmark::State& state) {
    engine::Scheduler scheduler;
    engine::RoutineHost host(scheduler);
    int resumed = 0;
    engine::Micros now = 0;
    std::uint64_t frame = 0;
    std::vector<engine::RoutineHandle> falls;
    for (int64_t i = 0; i < state.range(0); ++i) {
        scheduler.BeginFrame(now += 100'000 / state.range(0), ++frame);
        falls.push_back(host.Start(EveryTenthOfASecond(&resumed)));
    }
    for (std::size_t i = 0; i < falls.size(); i += 100) falls[i].Stop();
    scheduler.BeginFrame(now += 1000, ++frame);
    scheduler.RunDue();
    for (auto _ : state) benchmark::DoNotOptimize(scheduler.NextDue());
}
BENCHMARK(BM_SchedulerNextDue)->Arg(500)->Arg(2000)->Arg(20000);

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
