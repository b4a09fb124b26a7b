/*
 * Places ball and selector views on an empty board of 14 rows and 10 columns, and checks which
 * cell they end up in, whether they can be seen and what they report back. SetUp builds the cells
 * before each test, because giving a view a position moves its element under the matching cell.
 * Views start under the UI root and are destroyed together with the cell that holds them, at the
 * world's next step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_builder.h"
#include "support/offline_scene.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Image;

class OfflineViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.CreateGrids(
            10, 14, test::MakeBoard(std::vector<std::string>(14, std::string(10, '.'))).gridInfos,
            nullptr);
    }
    Element& CellElement(int row, int column) { return view.GetGrid(row, column)->GetElement(); }
    // Every call adds another ball to the same world. The reference is good only while the ball's
    // element lives.
    OfflinePlayerBall& NewBall() {
        return *engine::ui::Instantiate(test::BallTemplate(2), client.ui.Root())
                    .GetComponent<OfflinePlayerBall>();
    }
    // Image and label must be shown or hidden together; a mismatch fails the test here, and the
    // image's state is what the caller gets.
    static bool Seen(const OfflinePlayerBall& ball) {
        const bool image = ball.GetComponent<Image>()->enabled;
        EXPECT_EQ(image, ball.scoreText->GetElement().IsShownSelf());
        return image;
    }

    test::OfflineWorld client;
    GridSystem& view = test::AddBoardView(client.ui.Root(), "board");
};

TEST_F(OfflineViewsTest, APositionPlacesTheBallInTheTruncatedCellAndReadsBackUnchanged) {
    OfflinePlayerBall& ball = NewBall();
    EXPECT_EQ(ball.GetPosses(), Vec2(-1.0f, -1.0f));
    EXPECT_EQ(ball.GetElement().Parent(), &client.ui.Root());  // unplaced until positioned
    // Starts from an offset so that the zero checked below proves that placing the ball clears it.
    ball.GetElement().placement.position = Vec2(7.0f, 7.0f);
    // Rounding would give row 6; truncation gives row 5 and column 3, while the ball still reports
    // the fractions it was given.
    ball.SetPosses(Vec2(5.9f, 3.2f));
    EXPECT_EQ(ball.GetElement().Parent(), &CellElement(5, 3));
    EXPECT_EQ(ball.GetPosses(), Vec2(5.9f, 3.2f));
    EXPECT_EQ(ball.GetElement().placement.position, Vec2(0.0f, 0.0f));
}

TEST_F(OfflineViewsTest, WaitingBallsAreSeenOnlyOnTheirOwnersTurnFallenBallsAlways) {
    struct Case {
        float row;
        bool active;
        bool seen;
    };
    // The change lies at row 2: 1.9 truncates to 1 and still counts as waiting, while 2.0 is seen
    // even when inactive.
    const Case cases[] = {{0.0f, false, false}, {1.0f, false, false}, {1.0f, true, true},
                          {1.9f, false, false}, {2.0f, false, true},  {9.0f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + (c.active ? " active" : " inactive"));
        OfflinePlayerBall& ball = NewBall();
        ball.SetPosses(Vec2(c.row, 0.0f));
        // Sets the opposite first, so the status under test is a real change whatever a new ball
        // starts with.
        ball.SetActiveStatus(!c.active);
        ball.SetActiveStatus(c.active);
        EXPECT_EQ(ball.GetActiveStatus(), c.active);
        EXPECT_EQ(Seen(ball), c.seen);
    }
}

TEST_F(OfflineViewsTest, PlacingResetsTheDrawnScaleButNotTheSize) {
    OfflinePlayerBall& ball = NewBall();
    ball.SetSize(Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(ball.GetElement().placement.scale, Vec3(0.5f, 0.5f, 0.5f));
    ball.SetPosses(Vec2(4.0f, 4.0f));
    EXPECT_EQ(ball.GetElement().placement.scale, Vec3::One());
    EXPECT_EQ(ball.GetSize(), Vec3(0.5f, 0.5f, 0.5f));
}

TEST_F(OfflineViewsTest, TheLabelShowsTheScore) {
    OfflinePlayerBall& ball = NewBall();
    for (const auto& [score, text] : {std::pair{0, "0"}, std::pair{130, "130"}}) {
        ball.SetScore(score);
        EXPECT_EQ(ball.scoreText->text, text);
        EXPECT_EQ(ball.GetScore(), score);
    }
}

TEST_F(OfflineViewsTest, TheSelectorTakesTheTintOfAColourValueAndMovesAlongRowZero) {
    Element& element = engine::ui::Instantiate(test::SelectorTemplate(), client.ui.Root());
    auto& selector = *element.GetComponent<OfflinePlayerBallSelector>();
    selector.SetPlayerColor(2);
    // A colour value is used directly as an index into the tints.
    EXPECT_EQ(selector.selectorImage->color, test::Tints[2]);
    selector.SetPlayerColor(7);  // no such colour: unchanged
    EXPECT_EQ(selector.selectorImage->color, test::Tints[2]);
    selector.SetPosses(Vec2(0.0f, 9.0f));
    EXPECT_EQ(element.Parent(), &CellElement(0, 9));
}

TEST_F(OfflineViewsTest, RemovingACellTakesTheViewsInItAndNothingDangles) {
    OfflinePlayerBall& ball = NewBall();
    ball.SetPosses(Vec2(1.0f, 1.0f));
    auto weak = ball.GetElement().GetComponentWeak<OfflinePlayerBall>();
    view.Reset();
    // The reference still works here because the removed elements live until the step below; after
    // that it must not be used.
    ball.GetElement().Remove();  // removing again does no harm
    client.Step();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace ballfall
