// How ball and selector views read and move: used waiting balls marked, the
// ball under the selector in focus, a refused drop shaken, glides between cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sound.h"
#include "support/board_builder.h"
#include "support/offline_scene.h"
#include "views/board_motion.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"
#include "views/sound_cues.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Image;

// The ball view as the scene builds it: image, focus ring, label, cross, motion.
engine::ui::Template MarkedBall() {
    // The focus ring and the cross start hidden, and the view gets pointers to both and to the
    // label, so that it can show and change them. The elements belong to the tree, and the view
    // only refers to them.
    return [](Element& parent) -> Element& {
        Element& ball = parent.CreateChild("ball");
        ball.AddComponent<Image>(test::Badges[2]);
        Element& focus = ball.CreateChild("focus");
        focus.SetShown(false);
        Element& label = ball.CreateChild("score");
        Element& used = ball.CreateChild("used");
        used.SetShown(false);
        auto& view = ball.AddComponent<OfflinePlayerBall>();
        view.scoreText = &label.AddComponent<engine::ui::Text>("0");
        view.usedMark = &used;
        view.focusMark = &focus;
        ball.AddComponent<BoardMotion>();
        return ball;
    };
}

class BallLookTest : public ::testing::Test {
protected:
    // Column 3 is closed by an obstacle right below the waiting row.
    void SetUp() override {
        std::vector<std::string> rows(14, std::string(10, '.'));
        // Rows come first: this is row 2, column 3. Positions are given the same way, so Vec2(1,
        // 3) is the waiting cell right above this obstacle.
        rows[2][3] = '#';
        view.CreateGrids(10, 14, test::MakeBoard(rows).gridInfos, nullptr);
        client.ui.Layout();
    }
    // Puts a new ball on the cell `at`, x being the row and y the column. The returned reference
    // belongs to the UI tree under the root. An inactive ball stands for one of the other
    // player's.
    OfflinePlayerBall& NewBall(Vec2 at, bool active = true) {
        auto& ball = *engine::ui::Instantiate(MarkedBall(), client.ui.Root())
                          .GetComponent<OfflinePlayerBall>();
        ball.SetPosses(at);
        ball.SetActiveStatus(active);
        return ball;
    }
    // A selector in row 0, above the waiting row, over the given column.
    OfflinePlayerBallSelector& NewSelector(int column) {
        auto& selector = *engine::ui::Instantiate(test::SelectorTemplate(), client.ui.Root())
                              .GetComponent<OfflinePlayerBallSelector>();
        selector.SetPosses(Vec2(0.0f, static_cast<float>(column)));
        return selector;
    }
    // Steps the world and then lays it out again, because the tests read layoutRect, which would
    // otherwise still hold the places from before the step.
    void Frame(double seconds = 0.01) {
        client.Step(seconds);
        client.ui.Layout();
    }

    // Must stay above `view`, whose initializer uses its UI root: members are initialized in the
    // order they are declared.
    test::OfflineWorld client;
    GridSystem& view = test::AddBoardView(client.ui.Root(), "board");
};

TEST_F(BallLookTest, WaitingBallsThatCannotFallLookUsed) {
    // Four cases: a closed column, an open one, a ball already moved but still in the waiting row,
    // and a moved ball down in the field. The first and third look used.
    OfflinePlayerBall& closed = NewBall(Vec2(1.0f, 3.0f));
    OfflinePlayerBall& open = NewBall(Vec2(1.0f, 4.0f));
    OfflinePlayerBall& dropped = NewBall(Vec2(1.0f, 5.0f));
    dropped.isMoved = true;
    OfflinePlayerBall& fallen = NewBall(Vec2(9.0f, 6.0f));
    fallen.isMoved = true;
    Frame();
    EXPECT_TRUE(closed.LooksUsed());
    EXPECT_FALSE(open.LooksUsed());
    EXPECT_TRUE(dropped.LooksUsed());
    EXPECT_FALSE(fallen.LooksUsed()) << "a ball in the field is not marked";
    EXPECT_TRUE(closed.usedMark->IsShownSelf());
    EXPECT_FALSE(open.usedMark->IsShownSelf());
    // A used ball is also drawn partly transparent, while an available one stays fully opaque.
    EXPECT_LT(closed.GetComponent<Image>()->color.a, 255);
    EXPECT_EQ(open.GetComponent<Image>()->color.a, 255);

    // A ball that comes to rest right below closes the way; one passing by does not.
    OfflinePlayerBall& below = NewBall(Vec2(2.0f, 4.0f));
    Frame();
    EXPECT_FALSE(open.LooksUsed()) << "just arrived: it may fall on";
    Frame(OfflinePlayerBall::RestSeconds);
    EXPECT_TRUE(open.LooksUsed());
    // One row further down is enough to open the column again, and this needs no resting time.
    below.SetPosses(Vec2(3.0f, 4.0f));
    Frame();
    EXPECT_FALSE(open.LooksUsed());

    // A hidden ball (the other player's) shows no mark.
    closed.SetActiveStatus(false);
    Frame();
    EXPECT_FALSE(closed.usedMark->IsShownSelf());
}

TEST_F(BallLookTest, TheAvailableBallUnderTheSelectorIsInFocus) {
    OfflinePlayerBall& closed = NewBall(Vec2(1.0f, 3.0f));
    OfflinePlayerBall& open = NewBall(Vec2(1.0f, 4.0f));
    // Shares the cell with `open` but is inactive, so the focus and the search under the selector
    // must both pass it over.
    OfflinePlayerBall& waiting = NewBall(Vec2(1.0f, 4.0f), false);  // the other player's
    OfflinePlayerBallSelector& selector = NewSelector(4);
    Frame();
    EXPECT_TRUE(open.InFocus());
    EXPECT_TRUE(open.focusMark->IsShownSelf());
    EXPECT_FALSE(waiting.InFocus());
    EXPECT_FALSE(closed.InFocus());
    EXPECT_EQ(WaitingBallUnderSelector(), &open);

    selector.SetPosses(Vec2(0.0f, 3.0f));
    Frame();
    EXPECT_FALSE(open.focusMark->IsShownSelf());
    EXPECT_FALSE(closed.InFocus()) << "a used ball is never in focus";
    // The search finds a used ball as well, though such a ball gets no focus. A refused drop needs
    // this to know which ball to shake.
    EXPECT_EQ(WaitingBallUnderSelector(), &closed);
}

TEST_F(BallLookTest, ARefusedDropShakesTheUsedBallAndSettles) {
    OfflinePlayerBall& closed = NewBall(Vec2(1.0f, 3.0f));
    NewBall(Vec2(1.0f, 4.0f));
    OfflinePlayerBallSelector& selector = NewSelector(4);
    Frame();
    EXPECT_FALSE(ShakeIfDropRefused()) << "an available ball drops";

    selector.SetPosses(Vec2(0.0f, 3.0f));
    Frame(1.0);
    ASSERT_TRUE(ShakeIfDropRefused());
    auto& motion = *closed.GetComponent<BoardMotion>();
    EXPECT_TRUE(motion.IsMoving());
    // An eighth of the way into the shake the ball is off its place. The next frame adds a whole
    // ShakeSeconds, which takes it past the end, and the offset must then be exactly zero.
    Frame(BoardMotion::ShakeSeconds / 8.0);
    EXPECT_NE(closed.GetElement().placement.position.x, 0.0f);
    Frame(BoardMotion::ShakeSeconds);
    EXPECT_FALSE(motion.IsMoving());
    EXPECT_EQ(closed.GetElement().placement.position, Vec2(0.0f, 0.0f));
}

TEST_F(BallLookTest, ABallGlidesToTheNextCellAndJumpsThroughAPortal) {
    OfflinePlayerBall& ball = NewBall(Vec2(5.0f, 6.0f));
    Frame();
    const engine::ui::Rect start = ball.GetElement().layoutRect;
    ball.SetPosses(Vec2(6.0f, 6.0f));  // one row down: 50 units
    // A frame of no length lets the views react to the new cell without moving the glide on, so
    // the ball must still be drawn at its old place.
    Frame(0.0);
    EXPECT_EQ(ball.GetElement().layoutRect, start) << "drawn where it was";
    Frame(0.05);
    // The glide covers the 50 units of a row in 0.1 seconds at an even pace: 25 after the first
    // 0.05 seconds and 50 after the second.
    EXPECT_NEAR(ball.GetElement().layoutRect.y, start.y + 25.0f, 0.5f);
    Frame(0.05);
    EXPECT_NEAR(ball.GetElement().layoutRect.y, start.y + 50.0f, 0.01f);
    EXPECT_FALSE(ball.GetComponent<BoardMotion>()->IsMoving());

    // Successive cells in one step (a whole fall at once): it glides from where it is drawn.
    ball.SetPosses(Vec2(7.0f, 6.0f));
    // The ball now belongs in row 7, column 5, but it is still drawn in row 6, column 6: 50 units
    // below `start` and in the same column. The new glide has to begin there and not at the cell
    // in between.
    ball.SetPosses(Vec2(7.0f, 5.0f));
    Frame(0.0);
    EXPECT_NEAR(ball.GetElement().layoutRect.y, start.y + 50.0f, 0.01f);
    EXPECT_NEAR(ball.GetElement().layoutRect.x, start.x, 0.01f);

    // A jump across the board is no glide.
    Frame(1.0);
    ball.SetPosses(Vec2(12.0f, 0.0f));
    Frame(0.0);
    // From row 7, column 5 to row 12, column 0 is no step to a neighbouring cell, so the ball is
    // drawn in its new cell at once, with no offset left over.
    EXPECT_FALSE(ball.GetComponent<BoardMotion>()->IsMoving());
    EXPECT_EQ(ball.GetElement().placement.position, Vec2(0.0f, 0.0f));
}

TEST_F(BallLookTest, MovesSoundAsDropsRowsTurnsAndPortalsARefusalBuzzes) {
    // The service is added before the moves, so that the cues they give are recorded in it.
    auto& sounds = client.world.EmplaceService<engine::Sounds>();
    OfflinePlayerBall& ball = NewBall(Vec2(1.0f, 4.0f));
    // The moves in turn: out of the waiting row (Drop), one row down (Row), one column aside
    // (TurnAside), the same cell again (no cue) and across the board (Portal).
    ball.SetPosses(Vec2(2.0f, 4.0f));
    ball.SetPosses(Vec2(3.0f, 4.0f));
    ball.SetPosses(Vec2(3.0f, 5.0f));
    ball.SetPosses(Vec2(3.0f, 5.0f));  // the same cell: silent
    ball.SetPosses(Vec2(10.0f, 0.0f));
    // Placing a new ball gives no cue of its own, neither here nor for the first ball, so the list
    // holds just the four moves and the refusal.
    OfflinePlayerBall& closed = NewBall(Vec2(1.0f, 3.0f));
    NewSelector(3);
    Frame();
    (void)closed;
    // The selector is over column 3, where the obstacle closes the way, so the drop is refused and
    // its cue comes last.
    EXPECT_TRUE(ShakeIfDropRefused());
    EXPECT_EQ(sounds.Recent(),
              (std::deque<std::string>{std::string(cues::Drop), std::string(cues::Row),
                                       std::string(cues::TurnAside), std::string(cues::Portal),
                                       std::string(cues::Refused)}));
}

}  // namespace
}  // namespace ballfall
