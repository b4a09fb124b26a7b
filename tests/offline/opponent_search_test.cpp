#include "offline/opponent_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "engine/random.h"
#include "rules/simulated_drop.h"
#include "support/board_builder.h"

namespace ballfall {
namespace {

using BallSet = SearchGame::BallSet;

BallSet Columns(std::initializer_list<int> columns) {
    BallSet set = 0;
    for (int c : columns) set = static_cast<BallSet>(set | (1u << c));
    return set;
}

// A position on a board drawn as text (see board_builder.h); player 0 moves.
SearchGame Position(const std::vector<std::string>& rows, BallSet mover, BallSet rival,
                    const std::vector<Vec2>& portals = {}) {
    const test::TextBoard text = test::MakeBoard(rows, portals);
    SearchGame game;
    game.board = *SearchBoard::FromGrid(text.gridInfos, text.portalPositions);
    game.available = {mover, rival};
    return game;
}

// Time enough for every board below to be searched to the end.
SearchLimits Unhurried() {
    SearchLimits limits;
    limits.budget = std::chrono::seconds(30);
    return limits;
}

struct KnownBoard {
    const char* what;
    std::vector<std::string> rows;
    std::vector<Vec2> portals;
    BallSet mover;
    BallSet rival;
    int bestColumn;    // what the search must choose
    int bestLead;      // the mover's final lead with best play on both sides
    int greedyColumn;  // what scores most now (Normal's choice)
};

const KnownBoard KnownBoards[] = {
    // Column 0 falls into P0 and the jump carries it to P1 and on to the
    // bottom (40); the portals are then gone and column 1 falls to 50.
    // Column 1 first would jump back up to P0 (30) and close column 0.
    {"a portal that carries a ball to the bottom",
     {"SSS", "...", "O..", "#..", ".O#", "...", "...", "..."},
     {{2, 0}, {4, 1}},
     Columns({0, 1, 2}),
     0,
     0,
     110,
     0},
    // Column 1 is turned left (30) and the flip sends the rival's column-1
    // ball right, down the open column 2 (60). Column 3 first (20) leaves the
    // flip to the rival and the open column to the mover's second ball.
    {"a rotate cell whose flip opens a column for the rival",
     {"SSSS", "....", ".<..", "....", "...#", "#...", "....", "...."},
     {},
     Columns({1, 3}),
     Columns({1}),
     3,
     50,
     1},
    // The rival's last ball is in column 1. Resting on the obstacle there
    // (10) closes it, so the mover also plays the last ball of the game.
    {"the last ball of the game",
     {"SSS", "...", "...", ".#.", "...", "...", "...", "..."},
     {},
     Columns({0, 1}),
     Columns({1}),
     1,
     70,
     0},
};

TEST(OpponentSearchTest, FindsTheBestDropOnBoardsWhereItIsKnown) {
    for (const KnownBoard& known : KnownBoards) {
        const SearchGame game = Position(known.rows, known.mover, known.rival, known.portals);
        const SearchResult result = OpponentSearch::Search(game, Unhurried());
        EXPECT_EQ(result.column, known.bestColumn) << known.what;
        EXPECT_EQ(result.value, known.bestLead) << known.what;
        EXPECT_TRUE(result.exact) << known.what;
        EXPECT_EQ(OpponentSearch::BestDropsNow(game), Columns({known.greedyColumn})) << known.what;
    }
}

TEST(OpponentSearchTest, NeverChoosesAClosedBallWhileAnOpenOneExists) {
    // Column 0 is closed. Dropping it would only use it (a pass), and here
    // passing would do better: whoever drops column 1 first is turned left
    // into the closed column for nothing and flips the cell for the other,
    // who then falls down column 2 for 60; after a pass the resting ball in
    // the waiting row refuses every turn aside and nobody scores. A closed
    // ball is still never chosen.
    const SearchGame flip = Position({"SSS", "...", "#<.", "...", "...", "...", "...", "..."},
                                     Columns({0, 1}), Columns({1}));
    EXPECT_EQ(flip.Choices(), Columns({1}));
    EXPECT_EQ(OpponentSearch::Search(flip, Unhurried()).column, 1);
    EXPECT_EQ(OpponentSearch::BestDropsNow(flip), Columns({1}));

    // On generated boards, before any stuck check has run: only open balls.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        engine::Random random(seed);
        const PlainBoard board = PlainBoard::Generate(random);
        SearchGame game;
        game.board = *SearchBoard::FromGrid(board.gridInfos, board.portalPositions);
        game.available = {0x3ff, 0x3ff};
        SearchLimits quick;
        quick.budget = std::chrono::milliseconds(5);
        const int column = OpponentSearch::Search(game, quick).column;
        ASSERT_GE(column, 0);
        EXPECT_TRUE(game.IsOpen(column)) << "seed " << seed;
        const BallSet best = OpponentSearch::BestDropsNow(game);
        for (int c = 0; c < 10; ++c) {
            if ((best & (1u << c)) != 0) {
                EXPECT_TRUE(game.IsOpen(c)) << "seed " << seed;
            }
        }
    }
}

TEST(OpponentSearchTest, AMoverWithOnlyClosedBallsStillDropsOne) {
    const SearchGame game = Position({"SS", "..", "#.", ".."}, Columns({0}), Columns({1}));
    EXPECT_EQ(game.Choices(), Columns({0}));
    EXPECT_EQ(OpponentSearch::Search(game, Unhurried()).column, 0);
}

// Plain minimax over every line, without pruning or ordering: the mover's
// final lead with best play.
int ExhaustiveLead(const SearchGame& game, int player) {
    if (game.finished) return game.Lead(player);
    const bool own = game.Mover() == player;
    int best = own ? -1000000 : 1000000;
    const BallSet choices = game.Choices();
    for (int c = 0; c < game.board.Columns(); ++c) {
        if ((choices & (1u << c)) == 0) continue;
        SearchGame next = game;
        next.Drop(c);
        const int value = ExhaustiveLead(next, player);
        best = own ? std::max(best, value) : std::min(best, value);
    }
    return best;
}

TEST(OpponentSearchTest, AgreesWithAPlainMinimaxNearTheEndOfGeneratedGames) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        engine::Random random(seed);
        const PlainBoard board = PlainBoard::Generate(random);
        SearchGame game;
        game.board = *SearchBoard::FromGrid(board.gridInfos, board.portalPositions);
        game.available = {0x3ff, 0x3ff};
        // Random drops until few balls are left.
        while (!game.finished && game.BallsLeft() > 7) {
            const BallSet choices = game.Choices();
            int column = 0;
            do {
                column = random.Range(0, 10);
            } while ((choices & (1u << column)) == 0);
            game.Drop(column);
        }
        if (game.finished) continue;
        const SearchResult result = OpponentSearch::Search(game, Unhurried());
        const int mover = game.Mover();
        ASSERT_TRUE(result.exact) << "seed " << seed;
        EXPECT_EQ(result.value, ExhaustiveLead(game, mover)) << "seed " << seed;
        // The chosen drop does reach that value.
        SearchGame after = game;
        after.Drop(result.column);
        EXPECT_EQ(ExhaustiveLead(after, mover), result.value) << "seed " << seed;
    }
}

TEST(OpponentSearchTest, AStopRequestEndsTheSearchWithTheDepthsItFinished) {
    engine::Random random(7);
    const PlainBoard board = PlainBoard::Generate(random);
    SearchGame game;
    game.board = *SearchBoard::FromGrid(board.gridInfos, board.portalPositions);
    game.available = {0x3ff, 0x3ff};
    std::atomic<bool> stop{true};
    SearchLimits limits = Unhurried();
    limits.stop = &stop;
    const SearchResult result = OpponentSearch::Search(game, limits);
    // Stopped before the first look at the flag: only the best drop now.
    EXPECT_TRUE(game.IsOpen(result.column));
    EXPECT_FALSE(result.exact);
    EXPECT_LE(result.nodes, 1000u);
}

}  // namespace
}  // namespace ballfall
