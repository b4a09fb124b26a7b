// Runs the arena tool briefly, as a person would, and checks what it prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace ballfall {
namespace {

#ifdef BALLFALL_ARENA_TOOL
// What the tool printed, a line per entry without its newline, and its wait status. The status
// stays -1 when the tool could not be started, so a test that expects 0 fails.
struct ToolRun {
    std::vector<std::string> lines;
    int status = -1;
};

ToolRun RunArena(const std::string& arguments) {
    ToolRun run;
    // Error output is merged into the pipe, so a refusal is captured whichever stream it is
    // printed on.
    const std::string command = std::string(BALLFALL_ARENA_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        // A line of more than 511 characters would arrive in pieces, each stored as its own entry.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        run.lines.push_back(line);
    }
    run.status = pclose(pipe);
    return run;
}

TEST(ArenaToolTest, PrintsWinsLossesDrawsTheMeanDifferenceAndHardsDecisionTimes) {
    const ToolRun run = RunArena("--a Hard --b Easy --games 6 --seed 3 --budget-ms 2");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], "games 6 a Hard b Easy seed 3");
    std::smatch counts;
    ASSERT_TRUE(std::regex_match(run.lines[1], counts,
                                 std::regex("wins (\\d+) losses (\\d+) draws (\\d+)")))
        << run.lines[1];
    // Each game counts exactly once, as 4 + 1 + 1 = 6 would.
    EXPECT_EQ(std::stoi(counts[1]) + std::stoi(counts[2]) + std::stoi(counts[3]), 6);
    EXPECT_TRUE(std::regex_match(run.lines[2], std::regex("mean score difference -?\\d+\\.\\d")))
        << run.lines[2];
    EXPECT_TRUE(std::regex_match(
        run.lines[3], std::regex("hard decisions \\d+ exact \\d+ median [0-9.]+ ms p99 [0-9.]+ "
                                 "ms max [0-9.]+ ms")))
        << run.lines[3];
}

TEST(ArenaToolTest, TheSameSeedPlaysTheSameGamesBetweenLevelsWithoutASearch) {
    // The lower-case names must be taken as the same levels and printed the same way, since the
    // whole output is compared with that of the capitalised ones.
    const ToolRun first = RunArena("--a normal --b easy --games 20 --seed 9");
    const ToolRun second = RunArena("--a Normal --b Easy --games 20 --seed 9");
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.lines, second.lines);
    EXPECT_EQ(first.lines.size(), 3u);  // no Hard, no decision times
}

TEST(ArenaToolTest, AnUnknownLevelIsRefused) {
    const ToolRun run = RunArena("--a Expert --b Easy --games 1");
    EXPECT_NE(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], "levels are Easy, Normal and Hard");
}
#endif

}  // namespace
}  // namespace ballfall
