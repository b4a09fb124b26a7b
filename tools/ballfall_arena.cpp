// Plays offline games between two computer levels without a window and
// prints how they did: wins, losses and draws of the first level, the mean
// score difference, and how long the Hard level took to decide.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/random.h"
#include "offline/computer_choice.h"
#include "rules/simulated_drop.h"

namespace {

using ballfall::ComputerLevel;
using ballfall::SearchGame;

// Belongs to a level, not to a seat: the same entry collects times whether its level starts the
// game or goes second.
struct Side {
    ComputerLevel level;
    std::vector<double> decisionMs;  // Hard only
};

// Gives the sample nearest to rank q, without interpolating, and 0 when there are none. It sorts
// its own copy, so the caller's order is kept. For five samples and q 0.5 the index is 0.5 * 4 +
// 0.5 = 2.5, cut to 2, the middle one; for four it is 2, the upper of the two middle ones.
double Quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Plays offline games between two computer levels (Easy, Normal, Hard) and prints\n"
        "the first level's wins, losses and draws and the mean score difference. Games\n"
        "come in pairs on one board, each level starting once."};
    std::string levelA = "Hard";
    std::string levelB = "Easy";
    int games = 100;
    std::uint32_t seed = 1;
    double budgetMs = 40.0;
    app.add_option("--a", levelA, "level of the first player")->capture_default_str();
    app.add_option("--b", levelB, "level of the second player")->capture_default_str();
    app.add_option("--games", games, "games to play")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--seed", seed, "seed of the boards and the random choices")
        ->capture_default_str();
    app.add_option("--budget-ms", budgetMs, "Hard's thinking time per drop, in milliseconds")
        ->check(CLI::Range(0.1, 60000.0))
        ->capture_default_str();
    // Returns from main by itself after a parse error or a request for help, so the code below can
    // rely on the ranges checked above.
    CLI11_PARSE(app, argc, argv);

    const auto a = ballfall::ParseLevel(levelA);
    const auto b = ballfall::ParseLevel(levelB);
    if (!a || !b) {
        std::cerr << "levels are Easy, Normal and Hard\n";
        return 2;
    }
    ballfall::SearchLimits limits;
    // Scaled before the cast so that fractions of a millisecond survive: 0.1 ms becomes 100
    // microseconds, not 0.
    limits.budget = std::chrono::microseconds(static_cast<std::int64_t>(budgetMs * 1000.0));

    std::array<Side, 2> sides{Side{*a, {}}, Side{*b, {}}};
    // Serves the choices of all games in turn. Boards have generators of their own, so the number
    // of random choices made does not change which boards are played.
    engine::Random random(seed);
    int wins = 0;
    int losses = 0;
    int draws = 0;
    long long difference = 0;
    std::uint64_t exactDecisions = 0;
    for (int game = 0; game < games; ++game) {
        // Each board is played twice, each side starting once.
        engine::Random boardRandom(seed + static_cast<std::uint32_t>(game / 2));
        // Games 6 and 7 both seed a fresh generator with seed + 3 and so get the same board. With
        // an odd number of games the last board is played once.
        const ballfall::PlainBoard board = ballfall::PlainBoard::Generate(boardRandom);
        SearchGame position;
        position.board = *ballfall::SearchBoard::FromGrid(board.gridInfos, board.portalPositions);
        position.available = {0x3ff, 0x3ff};
        const std::size_t first = static_cast<std::size_t>(game % 2);  // side of player 0
        while (!position.finished) {
            // In odd games first is 1, so player 0 is side 1 and player 1 is side 0. Taken by
            // reference because the decision times are added to it.
            Side& side = sides[position.Mover() == 0 ? first : 1 - first];
            const auto start = std::chrono::steady_clock::now();
            std::int32_t column = 0;
            // Hard calls the search directly because the exact flag is counted too, and
            // ChooseColumn hands back only a column.
            if (side.level == ComputerLevel::Hard) {
                const ballfall::SearchResult result =
                    ballfall::OpponentSearch::Search(position, limits);
                column = result.column;
                if (result.exact) ++exactDecisions;
            } else {
                column = ballfall::ChooseColumn(side.level, position, random, limits);
            }
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            // The time was taken before this line and before the drop is played, so it covers the
            // decision alone.
            if (side.level == ComputerLevel::Hard) side.decisionMs.push_back(took.count());
            position.Drop(column);
        }
        // Scores are kept by player, so they are mapped back to levels: in an odd game the first
        // level was player 1 and its score is scores[1].
        const std::int32_t scoreA = position.scores[first == 0 ? 0 : 1];
        const std::int32_t scoreB = position.scores[first == 0 ? 1 : 0];
        difference += scoreA - scoreB;
        if (scoreA > scoreB)
            ++wins;
        else if (scoreA < scoreB)
            ++losses;
        else
            ++draws;
    }

    std::cout << "games " << games << " a " << ballfall::LevelName(*a) << " b "
              << ballfall::LevelName(*b) << " seed " << seed << '\n';
    std::cout << "wins " << wins << " losses " << losses << " draws " << draws << '\n';
    char mean[64];
    // The range check on --games keeps the divisor at 1 or more. The mean is signed, negative when
    // the first level scored less.
    std::snprintf(mean, sizeof mean, "%.1f", static_cast<double>(difference) / games);
    std::cout << "mean score difference " << mean << '\n';
    // Both sides are pooled, so Hard against Hard gives one line over all decisions. If neither
    // side is Hard the list stays empty and no line is printed.
    std::vector<double> hard;
    for (const Side& side : sides)
        hard.insert(hard.end(), side.decisionMs.begin(), side.decisionMs.end());
    if (!hard.empty()) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "hard decisions %zu exact %llu median %.2f ms p99 %.2f ms max %.2f ms",
                      hard.size(), static_cast<unsigned long long>(exactDecisions),
                      Quantile(hard, 0.5), Quantile(hard, 0.99), Quantile(hard, 1.0));
        std::cout << line << '\n';
    }
    return 0;
}
