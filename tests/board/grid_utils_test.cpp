#include "board/grid_utils.h"

#include <gtest/gtest.h>

#include <limits>

namespace ballfall {
namespace {

// Cells told apart by their position: cell i holds (i, 0).
GridList MakeList(std::size_t count) {
    GridList grids(count);
    for (std::size_t i = 0; i < count; ++i) grids[i].pos = Vec2(static_cast<float>(i), 0.0f);
    return grids;
}

TEST(GridUtilsTest, ListAndArrayFormsHoldTheCellsInRowMajorOrder) {
    GridList grids = MakeList(140);
    GridArray gridInfos = GridUtils::ToGridDimension(grids, 10, 14);
    EXPECT_EQ(gridInfos.GetLength(0), 14);
    EXPECT_EQ(gridInfos.GetLength(1), 10);
    EXPECT_EQ(gridInfos(13, 9), grids[139]);
    EXPECT_EQ(gridInfos(2, 0), grids[20]);
    EXPECT_EQ(GridUtils::ToGridList(gridInfos), grids);

    // The conversions copy: a change to one form leaves the other.
    gridInfos(5, 3).playerIsHere = true;
    EXPECT_FALSE(grids[53].playerIsHere);
    EXPECT_FALSE(gridInfos.ReadsList());
}

TEST(GridUtilsTest, ExtraCellsAreIgnoredAndEmptySizesGiveEmptyForms) {
    const GridList grids = MakeList(7);
    const GridArray two = GridUtils::ToGridDimension(grids, 3, 2);
    EXPECT_EQ(GridUtils::ToGridList(two), GridList(grids.begin(), grids.begin() + 6));
    EXPECT_TRUE(GridUtils::ToGridList(GridUtils::ToGridDimension(grids, 0, 14)).empty());
    EXPECT_EQ(GridUtils::ToGridDimension(grids, 10, 0).Rows(), 0);
    EXPECT_TRUE(GridUtils::ToGridList(GridArray()).empty());
    EXPECT_TRUE(GridUtils::ToGridList(GridUtils::ToGridDimension({}, 0, 0)).empty());
}

TEST(GridUtilsTest, AShortListIsAnOutOfRangeError) {
    EXPECT_THROW((void)GridUtils::ToGridDimension(MakeList(139), 10, 14), std::out_of_range);
    EXPECT_THROW((void)GridUtils::ToGridDimension(MakeList(4), -1, 3), std::out_of_range);
    EXPECT_THROW((void)GridArray(2, 2).At(2, 0), std::out_of_range);
}

TEST(GridUtilsTest, AnArrayOverAListReadsAndWritesTheListItself) {
    GridList grids = MakeList(141);
    GridArray over = GridArray::Over(grids, 14, 10);
    EXPECT_EQ(over.Rows(), 14);
    EXPECT_EQ(over.Columns(), 10);
    EXPECT_EQ(over(13, 9), grids[139]);
    // A change through the array is the list's (a copy would part from it),
    // and a copy of the array reads the same list.
    over(2, 0).isPortalObject = true;
    EXPECT_TRUE(grids[20].isPortalObject);
    const GridArray copy = over;
    grids[21].playerIsHere = true;
    EXPECT_TRUE(copy(2, 1).playerIsHere);
    EXPECT_TRUE(copy.ReadsList());
    EXPECT_THROW((void)over.At(14, 0), std::out_of_range);

    GridList shortList = MakeList(139);
    EXPECT_THROW((void)GridArray::Over(shortList, 14, 10), std::out_of_range);
    EXPECT_THROW((void)GridArray::Over(shortList, -1, 10), std::out_of_range);
}

// A board kept in both forms stays whole when copied, moved or assigned: the
// array reads the list of the board it belongs to, not the one it came from.
TEST(GridUtilsTest, AListedBoardsArrayReadsItsOwnListAfterCopiesAndMoves) {
    auto made = [] {
        ListedBoard board;
        board.grids = MakeList(6);
        board.ShapeArray(2, 3);
        return board;
    };
    ListedBoard original = made();
    ListedBoard copied(original);
    ListedBoard assigned;
    assigned = original;
    ListedBoard moved(made());
    ListedBoard moveAssigned;
    moveAssigned = made();
    for (ListedBoard* board : {&original, &copied, &assigned, &moved, &moveAssigned}) {
        ASSERT_TRUE(board->gridInfos.ReadsList());
        board->gridInfos(1, 2).isRotateObject = true;
        EXPECT_TRUE(board->grids[5].isRotateObject);
        EXPECT_EQ(Vec2(board->gridInfos(1, 0).pos), Vec2(3.0f, 0.0f));
    }
    EXPECT_EQ(original.grids, copied.grids) << "each changed its own list once";
}

TEST(UtilsTest, ToVec2iTruncatesTowardZero) {
    struct Case {
        Vec2 value;
        Vec2i expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {{13.0f, 9.0f}, {13, 9}},
        {{1.9f, -0.5f}, {1, 0}},
        {{-1.9f, 2.999f}, {-1, 2}},
        {{inf, -inf}, {max, min}},
        {{std::numeric_limits<float>::quiet_NaN(), 3e9f}, {0, max}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utils::ToVec2i(c.value), c.expected) << c.value.x << ", " << c.value.y;
    }
}

}  // namespace
}  // namespace ballfall
