// Runs the board tool as a person would and checks what it prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/grid_utils.h"
#include "engine/random.h"
#include "rules/simulated_drop.h"

namespace ballfall {
namespace {

#ifdef BALLFALL_BOARD_TOOL
// The lines the tool prints, without their newlines. A tool that cannot be started or exits with
// anything but 0 fails the calling test, but the lines read so far are still returned.
std::vector<std::string> RunTool(const std::string& arguments) {
    const std::string command = std::string(BALLFALL_BOARD_TOOL) + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    if (!pipe) return lines;
    char buffer[256];
    std::string current;
    while (fgets(buffer, sizeof buffer, pipe)) {
        // fgets returns at most 255 characters, so a longer line is joined from its pieces until
        // the newline arrives. Text after the last newline is not returned.
        current += buffer;
        if (!current.empty() && current.back() == '\n') {
            current.pop_back();
            lines.push_back(current);
            current.clear();
        }
    }
    EXPECT_EQ(pclose(pipe), 0);
    return lines;
}

TEST(BoardToolTest, PrintsTheBoardThePortalsAndEveryPositionOfADrop) {
    // The output is 14 board rows (0 to 13), the portals (14), one line per step from 15 on, and
    // then the 14 rows of the board after the drop.
    const std::vector<std::string> lines = RunTool("--seed 3 --drop 4");
    ASSERT_GT(lines.size(), 30u);
    const std::regex boardRow("[S.#<>O*]{10}");
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(std::regex_match(lines[static_cast<std::size_t>(i)], boardRow))
            << lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(lines[0], "SSSSSSSSSS");
    EXPECT_TRUE(std::regex_match(lines[14], std::regex("portals:( \\d+,\\d+){4}"))) << lines[14];
    EXPECT_EQ(lines[15], "1,4 0");  // the start position first

    // The same board and drop through the library give the same steps.
    engine::Random random(3);
    PlainBoard board = PlainBoard::Generate(random);
    const DropResult drop = SimulateDrop(board, 4);
    ASSERT_EQ(lines.size(), 15 + drop.steps.size() + 14);
    const auto after = BoardLines(board.gridInfos);
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(lines[15 + drop.steps.size() + i], after[i]);
    const std::string& last = lines[15 + drop.steps.size() - 1];
    EXPECT_EQ(last, std::to_string(static_cast<int>(drop.restingPosition.x)) + "," +
                        std::to_string(static_cast<int>(drop.restingPosition.y)) + " " +
                        std::to_string(drop.steps.back().score));
}

TEST(BoardToolTest, CountPrintsBoardsFromConsecutiveSeedsSeparatedByBlankLines) {
    const std::vector<std::string> three = RunTool("--seed 10 --count 3");
    ASSERT_EQ(three.size(), 3u * 15u + 2u);
    EXPECT_EQ(three[15], "");
    const std::vector<std::string> eleven = RunTool("--seed 11");
    EXPECT_EQ(std::vector<std::string>(three.begin() + 16, three.begin() + 31), eleven);
}
#endif

TEST(SimulatedDropTest, ADropScoresTenPerRowAndMarksItsRestingCell) {
    engine::Random random(5);
    PlainBoard board = PlainBoard::Generate(random);
    // All ten drops share one board, so each later ball meets the board as the earlier drops left
    // it. The resting cell is therefore checked right after its own drop.
    for (int column = 0; column < 10; ++column) {
        const DropResult drop = SimulateDrop(board, column);
        const Vec2i rest = Utils::ToVec2i(drop.restingPosition);
        EXPECT_TRUE(board.gridInfos(rest.x, rest.y).playerIsHere);
        EXPECT_EQ(drop.playerScore, drop.steps.back().score);
        EXPECT_EQ(drop.playerScore % 10, 0);
    }
}

}  // namespace
}  // namespace ballfall
