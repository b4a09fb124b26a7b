// The ballfall program. Until the window and the network exist it prints a
// freshly generated board.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <random>

#include "engine/random.h"
#include "rules/simulated_drop.h"

int main(int argc, char** argv) {
    CLI::App app{"ballfall: drop balls, score points."};
    std::uint32_t seed = std::random_device{}();
    app.add_option("--seed", seed, "seed of the generated board");
    CLI11_PARSE(app, argc, argv);

    engine::Random random(seed);
    const ballfall::PlainBoard board = ballfall::PlainBoard::Generate(random);
    for (const std::string& line : ballfall::BoardLines(board.gridInfos)) std::cout << line << '\n';
    return 0;
}
