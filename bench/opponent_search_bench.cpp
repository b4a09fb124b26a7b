// How long the computer opponent takes to decide: Hard's search on the
// positions of real games (its default budget, one core), Normal's choice,
// and one drop on the search's board copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/random.h"
#include "offline/computer_choice.h"
#include "rules/simulated_drop.h"

namespace {

using ballfall::ComputerLevel;
using ballfall::SearchGame;

// The opening of a game on the board generated from `seed`: every ball of
// both players still waiting.
SearchGame Opening(std::uint32_t seed) {
    engine::Random random(seed);
    const ballfall::PlainBoard board = ballfall::PlainBoard::Generate(random);
    SearchGame position;
    position.board = *ballfall::SearchBoard::FromGrid(board.gridInfos, board.portalPositions);
    position.available = {0x3ff, 0x3ff};
    return position;
}

// Every position in which one side had to decide, from `games` games of
// Hard (with a short budget, to build the set quickly) against Normal.
std::vector<SearchGame> DecisionPositions(int games) {
    std::vector<SearchGame> positions;
    engine::Random random(1);
    ballfall::SearchLimits quick;
    quick.budget = std::chrono::milliseconds(2);
    for (int game = 0; game < games; ++game) {
        SearchGame position = Opening(static_cast<std::uint32_t>(1000 + game));
        while (!position.finished) {
            positions.push_back(position);
            const ComputerLevel level =
                position.Mover() == game % 2 ? ComputerLevel::Hard : ComputerLevel::Normal;
            position.Drop(ballfall::ChooseColumn(level, position, random, quick));
        }
    }
    return positions;
}

double Quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// One Hard decision per iteration, over the positions of 50 games in turn,
// with the default budget (40 ms). Counters: the median and the 99th
// percentile of the decision time in milliseconds, and the share of
// decisions that searched to the end of the game.
void BM_HardDecision(benchmark::State& state) {
    static const std::vector<SearchGame> positions = DecisionPositions(50);
    const ballfall::SearchLimits limits;
    std::vector<double> millis;
    std::size_t next = 0;
    std::size_t exact = 0;
    for (auto _ : state) {
        const SearchGame& position = positions[next++ % positions.size()];
        const auto start = std::chrono::steady_clock::now();
        const ballfall::SearchResult result = ballfall::OpponentSearch::Search(position, limits);
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (result.exact) ++exact;
        benchmark::DoNotOptimize(result.column);
    }
    state.counters["median_ms"] = Quantile(millis, 0.5);
    state.counters["p99_ms"] = Quantile(millis, 0.99);
    state.counters["exact"] = static_cast<double>(exact) / static_cast<double>(millis.size());
    state.SetLabel(std::to_string(positions.size()) + " positions");
}
BENCHMARK(BM_HardDecision)->Iterations(1000)->Unit(benchmark::kMillisecond);

// Normal's choice at the start of a game: ten drops on copies.
void BM_NormalDecision(benchmark::State& state) {
    const SearchGame position = Opening(3);
    for (auto _ : state) benchmark::DoNotOptimize(ballfall::OpponentSearch::BestDropsNow(position));
}
BENCHMARK(BM_NormalDecision);

// One drop and its turn change on the search's copy (what one search node costs).
void BM_SearchDrop(benchmark::State& state) {
    const SearchGame start = Opening(4);
    int column = 0;
    for (auto _ : state) {
        SearchGame copy = start;
        benchmark::DoNotOptimize(copy.Drop(column));
        column = (column + 1) % 10;
    }
}
BENCHMARK(BM_SearchDrop);

}  // namespace
