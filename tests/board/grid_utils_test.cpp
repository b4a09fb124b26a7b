#include "board/grid_utils.h"

#include <gtest/gtest.h>

#include <limits>

namespace ballfall {
namespace {

GridList MakeList(std::size_t count) {
    GridList grids;
    for (std::size_t i = 0; i < count; ++i) grids.push_back(std::make_shared<GridInfo>());
    return grids;
}

TEST(GridUtilsTest, ListAndArrayFormsHoldTheSameCellsInRowMajorOrder) {
    const GridList grids = MakeList(140);
    const GridArray gridInfos = GridUtils::ToGridDimension(grids, 10, 14);
    EXPECT_EQ(gridInfos.GetLength(0), 14);
    EXPECT_EQ(gridInfos.GetLength(1), 10);
    EXPECT_EQ(gridInfos(13, 9), grids[139]);
    EXPECT_EQ(gridInfos(2, 0), grids[20]);

    gridInfos(5, 3)->playerIsHere = true;  // seen through the list: same object
    EXPECT_TRUE(grids[53]->playerIsHere);

    EXPECT_EQ(GridUtils::ToGridList(gridInfos), grids);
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
    // A cell put into the array is the list's too (a copy would part from it).
    const GridPtr replacement = std::make_shared<GridInfo>();
    over(2, 0) = replacement;
    EXPECT_EQ(grids[20], replacement);
    const GridArray copy = over;
    EXPECT_EQ(copy(2, 0), replacement);
    EXPECT_THROW((void)over.At(14, 0), std::out_of_range);

    GridList shortList = MakeList(139);
    EXPECT_THROW((void)GridArray::Over(shortList, 14, 10), std::out_of_range);
    EXPECT_THROW((void)GridArray::Over(shortList, -1, 10), std::out_of_range);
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
