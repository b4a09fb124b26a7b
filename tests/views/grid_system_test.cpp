/*
 * Builds board views from boards drawn as text and checks what each cell shows, where it sits
 * under the grid parent and when the board is reported ready. A test turns its text into cell
 * records, gives them to CreateGrids, may change them and pass them to UpdateGrids, and reads the
 * cells back through GetGrid. What a cell draws is first reduced to a small summary, so one
 * comparison serves both freshly built and updated cells. The fixture keeps the drawn board as a
 * member, because the records handed to a view read that board's list.
 */
#include "views/grid_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/board_builder.h"
#include "support/offline_scene.h"
#include "views/grid.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Image;
using test::MakeBoard;

// What a cell view shows.
struct Look {
    bool background;
    std::string sprite;  // "rotate" for any member of the rotate list
    bool arrow;
    float arrowRotation = 0.0f;
};

Look LookOf(const Grid& grid) {
    const auto& rotates = test::RotateSprites;
    // Which rotate sprite a cell got does not matter here, so a match anywhere in the list counts
    // as the same look.
    const bool isRotateSprite =
        std::find(rotates.begin(), rotates.end(), grid.gridImage->sprite) != rotates.end();
    // The rotation is read only while the arrow is enabled. A hidden arrow gives 0, the default in
    // Look, so cases without an arrow can leave the angle out.
    return Look{
        grid.gridImage->enabled, isRotateSprite ? "rotate" : grid.gridImage->sprite.name,
        grid.rotateImage->enabled,
        grid.rotateImage->enabled ? grid.rotateImage->GetElement().placement.rotation : 0.0f};
}

// EXPECT rather than ASSERT lets one run report every field that differs. Failures point at the
// lines below, so a caller that loops should add a SCOPED_TRACE naming its cell.
void ExpectLook(const Grid& grid, const Look& expected) {
    const Look look = LookOf(grid);
    EXPECT_EQ(look.background, expected.background);
    EXPECT_EQ(look.sprite, expected.sprite);
    EXPECT_EQ(look.arrow, expected.arrow);
    EXPECT_EQ(look.arrowRotation, expected.arrowRotation);
}

class GridSystemTest : public ::testing::Test {
protected:
    // Must stay declared before view, whose initializer already needs this world's UI root.
    test::OfflineWorld client;
    GridSystem& view = test::AddBoardView(client.ui.Root(), "board");

    // One row of cells drawn with the board builder's alphabet, plus 'P' for a
    // portal that is also an obstacle and 'Q' for a portal that is also a
    // rotate cell (Right).
    GridArray Row(const std::string& cells) {
        // The builder gets only its own letters; the portal flag is added afterwards from the
        // original string. "<Q" is built as "<>", then column 1 is also marked as a portal.
        std::string plain = cells;
        std::replace(plain.begin(), plain.end(), 'P', '#');
        std::replace(plain.begin(), plain.end(), 'Q', '>');
        board = MakeBoard({plain});
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c] == 'P' || cells[c] == 'Q')
                board.gridInfos(0, static_cast<std::int32_t>(c)).isPortalObject = true;
        }
        return board.gridInfos;
    }

    // Outlives Row so that the records it returned still have their list to read.
    test::TextBoard board;
};

TEST_F(GridSystemTest, EveryRecordKindHasItsLook) {
    struct Case {
        char cell;
        Look look;
    };
    // The last two rows fix the precedence: an obstacle or a rotate cell that is also a portal
    // does not get the portal sprite. 'S' is the one kind here whose background is off.
    const Case cases[] = {
        {'S', {false, "cell_default", false}},
        {'#', {true, "cell_obstacle", false}},
        {'<', {true, "rotate", true, Grid::LeftArrowRotation}},
        {'>', {true, "rotate", true, Grid::RightArrowRotation}},
        {'O', {true, "cell_portal", false}},
        {'.', {true, "cell_default", false}},
        {'*', {true, "cell_default", false}},  // a resting ball is not the board's to show
        {'P', {true, "cell_obstacle", false}},
        {'Q', {true, "rotate", true, Grid::RightArrowRotation}},
    };
    std::string cells;
    for (const Case& c : cases) cells.push_back(c.cell);
    // Columns follow the order of the cases, so the cell at column c is checked against cases[c].
    // The nine cases make a board nine wide and one high.
    view.CreateGrids(static_cast<std::int32_t>(cells.size()), 1, Row(cells), nullptr);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        SCOPED_TRACE(std::string("cell ") + cells[c]);
        ExpectLook(*view.GetGrid(0, static_cast<std::int32_t>(c)), cases[c].look);
    }
}

TEST_F(GridSystemTest, UpdatesReapplyEveryRecord) {
    view.CreateGrids(4, 1, Row("<<>."), nullptr);
    GridArray cells = board.gridInfos;   // reads the board's list
    cells(0, 0).isRotateObject = false;  // no longer a rotate cell
    cells(0, 1).isRotateObject = false;  // ... and now a portal
    cells(0, 1).isPortalObject = true;
    cells(0, 2).rotate = Rotates::Left;  // flipped
    cells(0, 3).isObstacleObject = true;
    // One call has to carry all the changes above into views that already exist, including
    // switching arrows off and turning the one at column 2 from right to left.
    view.UpdateGrids(cells);

    ExpectLook(*view.GetGrid(0, 0), {true, "cell_default", false});
    // Losing the arrow does not clear the direction: the cell was drawn '<' and still answers
    // Left.
    EXPECT_EQ(view.GetGrid(0, 0)->GetRotate(), Rotates::Left);
    ExpectLook(*view.GetGrid(0, 1), {true, "cell_portal", false});
    ExpectLook(*view.GetGrid(0, 2), {true, "rotate", true, Grid::LeftArrowRotation});
    ExpectLook(*view.GetGrid(0, 3), {true, "cell_obstacle", false});
}

TEST_F(GridSystemTest, ARotateCellThatStopsBeingOneKeepsItsDirection) {
    view.CreateGrids(1, 1, Row(">"), nullptr);
    // Only the flag changes; the record's rotate value is left as it was drawn.
    board.gridInfos(0, 0).isRotateObject = false;
    view.UpdateGrids(board.gridInfos);
    EXPECT_EQ(view.GetGrid(0, 0)->GetRotate(), Rotates::Right);
    view.GetGrid(0, 0)->SetRotate(Rotates::Left);  // not a rotate cell: ignored
    EXPECT_EQ(view.GetGrid(0, 0)->GetRotate(), Rotates::Right);
}

TEST_F(GridSystemTest, CellsAreBuiltRowByRowAndFoundByRowThenColumn) {
    board = MakeBoard(std::vector<std::string>(14, std::string(10, '.')));
    const GridArray& cells = board.gridInfos;  // reads the fixture's board
    // No child count can be -1, so the check below also fails when the callback has not run by the
    // time CreateGrids returns.
    int childrenWhenReady = -1;
    // CreateGrids takes the width first and then the height, while GetGrid takes the row first and
    // then the column.
    view.CreateGrids(10, 14, cells, [&] {
        childrenWhenReady = static_cast<int>(view.gridParent->Children().size());
    });
    // 14 rows of 10 cells, counted inside the callback, so all of them must exist before it is
    // called.
    EXPECT_EQ(childrenWhenReady, 140);
    EXPECT_EQ(view.GetGrid(3, 7)->gridPos, Vec2(3.0f, 7.0f));
    // With 10 cells to a row, row 3 and column 7 is child 3 * 10 + 7 = 37.
    EXPECT_EQ(&view.GetGrid(3, 7)->GetElement(), view.gridParent->Children()[37].get());
    // Rows run from 0 to 13, so 14 is the first one outside. A lookup beyond the board gives null,
    // which callers have to check.
    EXPECT_EQ(view.GetGrid(14, 0), nullptr);
    EXPECT_EQ(view.GetGrid(0, -1), nullptr);
}

TEST_F(GridSystemTest, ResetRemovesTheCellsAndANewBoardStartsFresh) {
    board = MakeBoard({"....", "...."});
    const GridArray& cells = board.gridInfos;
    view.CreateGrids(4, 2, cells, nullptr);
    Element& oldCell = view.GetGrid(1, 1)->GetElement();
    Element& inside = oldCell.CreateChild("ball");  // a view placed in a cell goes with it
    // A weak pointer tells whether the child was destroyed without keeping it alive itself.
    auto insideMarker = inside.AddComponent<Image>().GetElement().weak_from_this();
    view.Reset();
    // The lookup must be empty right after Reset, whereas the elements are only checked once the
    // world has stepped.
    EXPECT_EQ(view.GetGrid(1, 1), nullptr);
    view.UpdateGrids(cells);  // on a removed board: harmless
    client.Step();
    EXPECT_TRUE(view.gridParent->Children().empty());
    EXPECT_TRUE(insideMarker.expired());

    view.CreateGrids(4, 2, cells, nullptr);
    EXPECT_EQ(view.gridParent->Children().size(), 8u);
    view.CreateGrids(4, 2, cells, nullptr);  // without a Reset: a second set
    EXPECT_EQ(view.gridParent->Children().size(), 16u);
}

TEST_F(GridSystemTest, TheOnlineFormReportsTheBoardReadyThroughTheSeam) {
    board = MakeBoard({".."});
    const GridArray& cells = board.gridInfos;
    view.CreateGrids(2, 1, cells);  // no seam registered: nothing to tell
    std::vector<bool> reports;
    client.world.EmplaceService<BoardReadyReport>().setPlayerStatus = [&](bool ready) {
        reports.push_back(ready);
        // Two cells are left from the first call and two come from this one. A count of 2 would
        // mean the report came before the new cells were built.
        EXPECT_EQ(view.gridParent->Children().size(), 4u);  // after the cells are built
    };
    view.CreateGrids(2, 1, cells);
    // Exactly one entry: the earlier call, made without the service, is not reported later.
    EXPECT_EQ(reports, std::vector<bool>{true});
}

TEST_F(GridSystemTest, TheBoardViewShownLastIsCurrent) {
    EXPECT_EQ(GridSystem::Singleton(), &view);  // shown when created
    GridSystem& other = test::AddBoardView(client.ui.Root(), "other");
    EXPECT_EQ(GridSystem::Singleton(), &other);
    view.GetElement().SetShown(false);
    other.GetElement().SetShown(false);
    EXPECT_EQ(GridSystem::Singleton(), &other);  // hiding does not clear it
    view.GetElement().SetShown(true);
    EXPECT_EQ(GridSystem::Singleton(), &view);

    // Ball views created now go into the current view's cells.
    view.CreateGrids(2, 2, MakeBoard({"..", ".."}).gridInfos, nullptr);
    Element& ball = engine::ui::Instantiate(test::BallTemplate(0), client.ui.Root());
    ball.GetComponent<OfflinePlayerBall>()->SetPosses(Vec2(1.0f, 1.0f));
    // Only the first view was given cells, so the ball can land in this one only if the lookup
    // goes through the current view.
    EXPECT_EQ(ball.Parent(), &view.GetGrid(1, 1)->GetElement());
}

}  // namespace
}  // namespace ballfall
