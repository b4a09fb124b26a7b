/*
 * Generates boards from seeded random numbers and checks them in two ways. The seed tests look at
 * the finished board: which kinds of cell each row may hold and where the portals lie. The
 * recording test replays the generator's draws in order against the board, so a change in the
 * number, order or range of draws fails even when the board still looks valid. The last test gives
 * portal placement too few usable cells and counts below one.
 */
#include "board/board_generator.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "board/grid_utils.h"

namespace ballfall {
namespace {

struct Generated : ListedBoard {
    std::vector<Vec2> portalPositions;
};

// The array is shaped once the list has its cells, since it reads that list; portals marked in the
// list afterwards therefore show in the array too.
Generated Generate(engine::Random& random) {
    Generated board;
    BoardGenerator::CreateCells(random, BoardLayout::Width, BoardLayout::Height, board.grids);
    board.ShapeArray(BoardLayout::Height, BoardLayout::Width);
    BoardGenerator::CreatePortals(random, BoardLayout::Width, BoardLayout::PortalCount, board.grids,
                                  board.portalPositions);
    return board;
}

class BoardGeneratorSeedTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BoardGeneratorSeedTest, BoardsKeepTheirRowRulesAndFourDistinctPortals) {
    engine::Random random(GetParam());
    const Generated board = Generate(random);
    ASSERT_EQ(board.grids.size(), 140u);
    std::set<std::pair<int, int>> portals;
    for (std::size_t i = 0; i < board.grids.size(); ++i) {
        const GridInfo& cell = board.grids[i];
        // Row-major order with ten columns: index 27 is row 2, column 7. The position holds the
        // row in x and the column in y.
        const int r = static_cast<int>(i) / 10;
        const int c = static_cast<int>(i) % 10;
        ASSERT_EQ(Vec2(cell.pos), Vec2(static_cast<float>(r), static_cast<float>(c)));
        ASSERT_EQ(&board.gridInfos(r, c), &board.grids[i]);  // the array reads the list
        const int kinds = cell.isObstacleObject + cell.isRotateObject + cell.isPortalObject +
                          cell.isSelectorObject;
        ASSERT_LE(kinds, 1);
        EXPECT_EQ(cell.isSelectorObject, r == 0);
        if (r <= 1) {
            EXPECT_EQ(kinds, r == 0 ? 1 : 0)
                << "rows 0 and 1 hold no obstacle, rotate cell or portal";
        }
        if (r == 2) {
            EXPECT_FALSE(cell.isRotateObject);
        }
        if (cell.isPortalObject) {
            // Index 21 is row 2, column 1, the first place a portal may take.
            EXPECT_GE(i, 21u) << "row 2, column 0 and the rows above never hold a portal";
            portals.insert({r, c});
        }
    }
    ASSERT_EQ(portals.size(), 4u);
    ASSERT_EQ(board.portalPositions.size(), 4u);
    for (const Vec2& position : board.portalPositions) {
        const Vec2i at = Utils::ToVec2i(position);
        EXPECT_TRUE(board.gridInfos(at.x, at.y).isPortalObject);
    }
}

// The end is exclusive: seeds 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, BoardGeneratorSeedTest, ::testing::Range(1u, 41u));

TEST(BoardGeneratorTest, DrawsOnePerFieldCellThenDirectionsThenPortalsInTheirRanges) {
    engine::Random random(7);
    random.StartRecording();
    const Generated board = Generate(random);
    const auto& draws = random.Draws();

    std::size_t next = 0;
    for (int r = 2; r < 14; ++r) {
        for (int c = 0; c < 10; ++c) {
            ASSERT_LT(next, draws.size());
            const auto kind = draws[next++];
            ASSERT_EQ(kind.min, 0);
            ASSERT_EQ(kind.max, 50);
            const GridInfo& cell = board.gridInfos(r, c);
            // Values 6 to 10 make an obstacle, 0 to 5 a rotate cell from row 3 on, and the rest
            // leave the cell open.
            EXPECT_EQ(cell.isObstacleObject, kind.value >= 6 && kind.value <= 10);
            // In row 2 a low value leaves the cell open and draws no direction: after a 4 at (2,
            // 7), the next draw already belongs to (2, 8). Expecting a direction there would shift
            // each later comparison by one.
            const bool rotate = kind.value <= 5 && r >= 3;
            ASSERT_EQ(cell.isRotateObject, rotate);
            if (rotate) {
                const auto direction = draws[next++];
                ASSERT_EQ(direction.min, 0);
                ASSERT_EQ(direction.max, 2);
                EXPECT_EQ(cell.rotate, direction.value == 0 ? Rotates::Left : Rotates::Right);
            }
        }
    }
    // The rest are portal draws over [21, 140); every accepted draw is placed in order.
    std::vector<Vec2> placed;
    std::set<int> used;
    for (; next < draws.size(); ++next) {
        ASSERT_EQ(draws[next].min, 21);
        ASSERT_EQ(draws[next].max, 140);
        const int k = draws[next].value;
        const GridInfo& cell = board.grids[static_cast<std::size_t>(k)];
        // A draw that hit an obstacle or rotate cell, or a portal already placed, was rejected and
        // is skipped; the first draw of a portal's index is the one that placed it.
        if (cell.isPortalObject && !used.count(k)) {
            used.insert(k);
            placed.push_back(cell.pos);
        }
    }
    EXPECT_EQ(placed, board.portalPositions);
}

TEST(BoardGeneratorTest, PortalPlacementNeverLoopsWhenTooFewCellsCanHoldOne) {
    engine::Random random(3);
    GridList grids;
    for (int i = 0; i < 30; ++i) {
        grids.emplace_back().isObstacleObject = i != 25;  // one eligible cell in [21, 30)
    }
    std::vector<Vec2> portals;
    // Four portals are asked for and only cell 25 can take one, so the call has to return with one
    // instead of drawing on for the other three.
    BoardGenerator::CreatePortals(random, 10, 4, grids, portals);
    EXPECT_EQ(portals.size(), 1u);
    EXPECT_TRUE(grids[25].isPortalObject);

    std::vector<Vec2> none;
    BoardGenerator::CreatePortals(random, 10, 0, grids, none);
    BoardGenerator::CreatePortals(random, 10, -2, grids, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace ballfall
