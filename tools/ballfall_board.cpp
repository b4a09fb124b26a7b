// Prints generated boards and, optionally, what one drop does to a board.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <string>

#include "board/grid_info.h"
#include "engine/random.h"
#include "rules/simulated_drop.h"

namespace {

// Casts drop the fraction, so a position of 3 and 7 prints as "3,7" rather than with decimals.
std::string Position(ballfall::Vec2 position) {
    return std::to_string(static_cast<int>(position.x)) + "," +
           std::to_string(static_cast<int>(position.y));
}

void PrintBoard(const ballfall::PlainBoard& board) {
    for (const std::string& line : ballfall::BoardLines(board.gridInfos)) std::cout << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prints the board generated from a seed and what a drop does to it."};
    std::uint32_t seed = 1;
    int count = 1;
    // -1 means that no drop was asked for. The option accepts only 0 to 9, so it cannot be given
    // by hand.
    int dropColumn = -1;
    app.add_option("--seed", seed, "seed of the first board")->capture_default_str();
    app.add_option("--count", count, "number of boards, from consecutive seeds")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--drop", dropColumn, "drop one ball from the waiting row in this column")
        ->check(CLI::Range(0, 9));
    CLI11_PARSE(app, argc, argv);

    for (int i = 0; i < count; ++i) {
        if (i > 0) std::cout << '\n';
        // A new generator for each board makes it depend on its own seed alone: with --seed 5
        // --count 3, the last board is the one that --seed 7 prints first.
        engine::Random random(seed + static_cast<std::uint32_t>(i));
        ballfall::PlainBoard board = ballfall::PlainBoard::Generate(random);
        PrintBoard(board);
        std::cout << "portals:";
        for (const ballfall::Vec2& portal : board.portalPositions)
            std::cout << ' ' << Position(portal);
        std::cout << '\n';
        if (dropColumn >= 0) {
            // The board itself is passed, not a copy, and printed again after the steps to show
            // what the drop left behind.
            const ballfall::DropResult drop = ballfall::SimulateDrop(board, dropColumn);
            // One line for each step of the drop, in order: the position, then that step's score.
            for (const ballfall::DropStep& step : drop.steps) {
                std::cout << Position(step.posses) << ' ' << step.score << '\n';
            }
            PrintBoard(board);
        }
    }
    return 0;
}
