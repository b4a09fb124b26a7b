#include "board/grid_info_bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/wire_bytes.h"

namespace ballfall {
namespace {

using engine::testing::Bytes;
using engine::testing::Decode;
using engine::testing::Encode;

GridInfo RotateCell() {
    GridInfo cell;
    cell.pos = Vec2(2.0f, 3.0f);
    cell.isRotateObject = true;
    cell.rotate = Rotates::Right;
    return cell;
}

const Bytes RotateCellBytes = {0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};

TEST(GridInfoBytesTest, RotateCellTakesEighteenBytes) {
    EXPECT_EQ(Encode(RotateCell()), RotateCellBytes);
    const auto read = Decode<GridInfo>(RotateCellBytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, RotateCell());
}

TEST(GridInfoBytesTest, ListsOfCells) {
    EXPECT_EQ(Encode(GridList()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::optional<GridList>()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    GridList board;
    for (int i = 0; i < 140; ++i) board.push_back(RotateCell());
    const Bytes bytes = Encode(board);
    EXPECT_EQ(bytes.size(), 4u + 140u * 18u);
    const auto read = Decode<GridList>(bytes);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 140u);
    EXPECT_EQ(read->back(), RotateCell());

    const auto absent = Decode<std::optional<GridList>>({0xFB, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
}

TEST(GridInfoBytesTest, RefusesMalformedCellsAndCounts) {
    Bytes unknownDirection = RotateCellBytes;
    unknownDirection[14] = 2;
    Bytes shortCell = RotateCellBytes;
    shortCell.pop_back();
    // A board holds every cell: an absent one (presence byte 0) is refused,
    // alone or in a list, rather than read as an open cell.
    const Bytes absentCell = {0x00};
    for (const Bytes& cell : {unknownDirection, shortCell, absentCell}) {
        EXPECT_FALSE(Decode<GridInfo>(cell).has_value());
    }
    EXPECT_FALSE(Decode<GridList>({0x01, 0x00, 0x00, 0x00, 0x00}).has_value());
    Bytes holed = {0x02, 0x00, 0x00, 0x00};
    holed.insert(holed.end(), RotateCellBytes.begin(), RotateCellBytes.end());
    holed.push_back(0x00);
    EXPECT_FALSE(Decode<GridList>(holed).has_value());
    // Counts larger than the bytes that follow could hold are refused before
    // anything is reserved.
    for (const Bytes& list : {Bytes{0x10, 0x27, 0x00, 0x00, 0x00}, Bytes{0xFF, 0xFF, 0xFF, 0x7F}}) {
        EXPECT_FALSE(Decode<GridList>(list).has_value());
    }
}

// A cell keeps its row and column in a byte each: a place that is not a whole
// row and column of at most 255 is refused, not cut to another cell's.
TEST(GridInfoBytesTest, APlaceMustBeAWholeRowAndColumnABoardCanHave) {
    struct Case {
        Vec2 pos;
        bool read;
    };
    const Case cases[] = {
        {Vec2(0.0f, 0.0f), true},   {Vec2(255.0f, 255.0f), true}, {Vec2(2.5f, 3.0f), false},
        {Vec2(2.0f, -1.0f), false}, {Vec2(256.0f, 0.0f), false},  {Vec2(-0.5f, 0.0f), false},
        {Vec2(0.0f, 1e9f), false},
    };
    for (const Case& c : cases) {
        engine::NetWriter writer;
        writer.WriteBool(true);
        writer.Write(c.pos);
        for (int i = 0; i < 5; ++i) writer.WriteBool(false);
        writer.WriteInt32(0);
        const auto read = Decode<GridInfo>(writer.Bytes());
        ASSERT_EQ(read.has_value(), c.read) << c.pos.x << ", " << c.pos.y;
        if (c.read) {
            EXPECT_EQ(Vec2(read->pos), c.pos);
            EXPECT_EQ(Encode(*read), writer.Bytes());
        }
    }
}

}  // namespace
}  // namespace ballfall
