/*
 * Runs the fall rules of ServerBall over two differently shaped player types and checks the ball's
 * path, timing, points and marks on the board. Drop builds a board and starts a fall, Start runs
 * another on the same board, and Advance or RunToRest move a manual clock on in 10 ms frames.
 * Callbacks count board syncs and turn changes. RunToRest stops once turnChanges is nonzero, so a
 * test that runs it for several falls sets the count back to 0 in between. The last tests cover
 * the check for balls that can't fall.
 */
#include "rules/server_ball.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"
#include "support/board_builder.h"

namespace ballfall {
namespace {

using test::BoardText;
using test::MakeBoard;

// Two stand-ins shaped like the online and the offline variants: the rules
// must behave the same over both.
struct RecordingBall {
    RecordingBall(Vec2 start) : posses(start) {}  // NOLINT: implicit, for lists of balls

    Vec2 posses;
    std::int32_t score = 0;
    Vec3 size = Vec3::One();
    bool isMoved = false;
    std::vector<Vec2> positions;
    std::vector<float> sizes;

    Vec2 GetPosses() const { return posses; }
    void SetPosses(Vec2 value) {
        posses = value;
        positions.push_back(value);
    }
    std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
    void SetSize(Vec3 value) {
        size = value;
        sizes.push_back(value.x);
    }
    void SetIsMoved(bool value) { isMoved = value; }
};

struct ScoredPlayer {
    std::int32_t score = 0;
    std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
};

struct OnlineShape {
    enum class MoveStatus { Waiting = 0, Moving = 1 };
    struct Player {
        ScoredPlayer* gamePlayer = nullptr;
        MoveStatus moveStatus = MoveStatus::Moving;
    };
    static Player MakePlayer(ScoredPlayer& gamePlayer) { return Player{&gamePlayer}; }
};

struct OfflineShape {
    struct Player {
        // The enum is nested in Player and its values are the reverse of OnlineShape's, Moving 0
        // and Waiting 1. Rules that relied on the number or on where the enum is declared would
        // fail for one of the shapes.
        enum class MoveStatus { Moving, Waiting };  // other values: only the name matters
        std::shared_ptr<ScoredPlayer> gamePlayer;
        MoveStatus moveStatus = MoveStatus::Moving;
    };
    static Player MakePlayer(ScoredPlayer& gamePlayer) {
        // The fixture owns the player as a member, so the shared pointer gets a deleter that does
        // nothing. The default one would call delete on memory that didn't come from new.
        return Player{std::shared_ptr<ScoredPlayer>(&gamePlayer, [](ScoredPlayer*) {})};
    }
};

template <class Shape>
class ServerBallTest : public ::testing::Test {
protected:
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope{world};
    engine::RoutineHost host{world.Routines()};
    ScoredPlayer gamePlayer;
    typename Shape::Player player = Shape::MakePlayer(gamePlayer);
    test::TextBoard board;
    int syncGrids = 0;
    int turnChanges = 0;
    // Set inside the turn-change callback, like waitingFirst. Together they show that the cell was
    // marked and the status was Waiting before the callback ran.
    bool restedCellMarkedFirst = false;
    bool waitingFirst = false;

    void Drop(RecordingBall& ball, std::vector<std::string> rows, std::vector<Vec2> portals = {}) {
        board = MakeBoard(rows, portals);
        Start(ball);
    }
    // Keeps the board as the last fall left it, so a second ball can meet a flipped cell. The ball
    // is held by reference until the turn change and has to live that long.
    void Start(RecordingBall& ball) {
        player.moveStatus = decltype(player.moveStatus)::Moving;
        ball.isMoved = true;
        host.Start(ServerBall::MoveBallRoutine(
            ball, player, board.gridInfos, board.portalPositions, [this] { ++syncGrids; },
            [this, &ball] {
                ++turnChanges;
                const Vec2i at = Utils::ToVec2i(ball.posses);
                restedCellMarkedFirst = board.gridInfos(at.x, at.y).playerIsHere;
                waitingFirst = player.moveStatus == decltype(player.moveStatus)::Waiting;
            }));
    }
    // Runs frames of 10 ms for this long.
    void Advance(double seconds) {
        // Divides in microseconds, so 1.1 s gives 1100000 / 10000 = 110 frames. A quotient of
        // doubles can land just under a whole number and lose a frame.
        const auto frames = engine::SecondsToMicros(seconds) / engine::SecondsToMicros(0.01);
        for (engine::Micros i = 0; i < frames; ++i) {
            clock.Advance(0.01);
            world.Step();
        }
    }
    void RunToRest() {
        for (int i = 0; i < 2000 && turnChanges == 0; ++i) Advance(0.01);
        ASSERT_EQ(turnChanges, 1);
    }
};

using Shapes = ::testing::Types<OnlineShape, OfflineShape>;
TYPED_TEST_SUITE(ServerBallTest, Shapes);

const std::vector<std::string> OpenBoard(14, std::string(10, '.'));

// Twelve moves from row 1 to row 13 give 12 * 10 = 120 points, to the ball and to the player
// alike. No rotate cell or portal is met, so the board needs no sync.
TYPED_TEST(ServerBallTest, AnOpenColumnTakesTheBallToTheBottomRowOneRowPerMove) {
    RecordingBall ball{Vec2(1, 4)};
    this->Drop(ball, OpenBoard);
    EXPECT_EQ(ball.posses, Vec2(2, 4));  // the first step ran inside the start call
    this->Advance(1.1);                  // 11 more moves take 1.1 s ...
    EXPECT_EQ(ball.posses, Vec2(13, 4));
    EXPECT_EQ(this->turnChanges, 0);  // ... and the rest is found one wait later
    this->Advance(0.1);
    EXPECT_EQ(this->turnChanges, 1);
    EXPECT_EQ(ball.score, 120);
    EXPECT_EQ(this->gamePlayer.score, 120);
    EXPECT_EQ(this->syncGrids, 0);
    EXPECT_TRUE(this->restedCellMarkedFirst);
    EXPECT_TRUE(this->waitingFirst);
    this->Advance(1.0);
    EXPECT_EQ(this->turnChanges, 1);
    EXPECT_EQ(this->host.RunningCount(), 0u);
}

// The rest is found inside the start call, so turnChanges is 1 before a frame has run. A refused
// turn must not flip the rotate cell, or the next ball would be sent the other way by a turn that
// never happened.
TYPED_TEST(ServerBallTest, BallsThatCannotMoveRestAtOnceAndLeaveRotateCellsAsTheyWere) {
    struct Case {
        const char* what;
        int column;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"obstacle below", 1, {"...", "...", ".#.", "..."}},
        {"ball below", 1, {"...", "...", ".*.", "..."}},
        {"left turn off the board", 0, {"...", "...", "<..", "..."}},
        {"right turn off the board", 2, {"...", "...", "..>", "..."}},
        {"turned into an obstacle", 1, {"...", "#..", ".<.", "..."}},
        {"turned into a ball", 1, {"...", "..*", ".>.", "..."}},
        {"turned into a rotate cell", 1, {"...", ">..", ".<.", "..."}},
    };
    for (const Case& c : cases) {
        this->turnChanges = 0;
        RecordingBall ball{Vec2(1, static_cast<float>(c.column))};
        this->Drop(ball, c.rows);
        EXPECT_EQ(this->turnChanges, 1) << c.what;
        EXPECT_EQ(ball.posses, Vec2(1, static_cast<float>(c.column))) << c.what;
        EXPECT_EQ(ball.score, 0) << c.what;
        std::vector<std::string> expected = c.rows;
        // The board may differ from its start in one cell, the one where the ball rests.
        expected[1][static_cast<std::size_t>(c.column)] = '*';
        EXPECT_EQ(BoardText(this->board.gridInfos), expected) << c.what;
        EXPECT_EQ(this->syncGrids, 0) << c.what;
    }
    EXPECT_EQ(this->gamePlayer.score, 0);
}

// The first ball goes right to (1, 2) and falls three rows for 30. The flipped cell sends the
// second one left to (1, 0), also for 30, and flips back to >, as the final board shows.
TYPED_TEST(ServerBallTest, ATurnAsideFlipsTheRotateCellSoTheNextBallGoesTheOtherWay) {
    RecordingBall first{Vec2(1, 1)};
    this->Drop(first, {"...", "...", ".>.", "...", "..."});
    EXPECT_EQ(first.positions.front(), Vec2(1, 2));  // aside on its own row, no points
    EXPECT_EQ(this->syncGrids, 1);
    this->RunToRest();
    EXPECT_EQ(first.posses, Vec2(4, 2));
    EXPECT_EQ(first.score, 30);

    this->turnChanges = 0;
    RecordingBall second{Vec2(1, 1)};
    // Uses Start, because Drop would build a new board with the cell unflipped and the first ball
    // gone.
    this->Start(second);
    this->RunToRest();
    EXPECT_EQ(second.posses, Vec2(4, 0));
    EXPECT_EQ(this->syncGrids, 2);
    EXPECT_EQ(BoardText(this->board.gridInfos),
              (std::vector<std::string>{"...", "...", ".>.", "...", "*.*"}));
    EXPECT_EQ(this->gamePlayer.score, 60);
}

// The ball enters P2 and leaves at P0, the first entry other than its own. P3 follows P2 in the
// list and lies in a nearer row, but neither of these counts.
TYPED_TEST(ServerBallTest, APortalJumpTakesTheBallToTheEarliestOtherPortalInTwentyOneFrames) {
    // Placement order P0 (5,0), P1 (6,3), P2 (2,1), P3 (4,3).
    const std::vector<Vec2> portals = {{5, 0}, {6, 3}, {2, 1}, {4, 3}};
    RecordingBall ball{Vec2(1, 1)};
    this->Drop(ball, {"....", "....", ".O..", "....", "...O", "O...", "...O", "....", "...."},
               portals);
    EXPECT_EQ(ball.score, 10);  // the move down into the entry portal scores
    // Size 1.0 is set at time 0 and each 10 ms takes off 0.1, which leaves 0.1 after nine frames.
    // The ball changes cells on the tenth, when its size is 0 and the move can't be seen.
    this->Advance(0.09);
    EXPECT_FLOAT_EQ(ball.size.x, 0.1f);
    EXPECT_EQ(ball.posses, Vec2(2, 1));
    this->Advance(0.01);
    EXPECT_EQ(ball.posses, Vec2(5, 0));
    EXPECT_EQ(ball.size, Vec3(0, 0, 0));
    this->Advance(0.10);
    EXPECT_FLOAT_EQ(ball.size.x, 1.0f);
    EXPECT_EQ(this->syncGrids, 0);
    // The sync comes one frame after the ball is back at full size, at 0.21 s. By then both ends
    // of the used pair are gone from the list and from the cells, and the other two portals keep
    // their order.
    this->Advance(0.01);
    EXPECT_EQ(this->syncGrids, 1);
    EXPECT_EQ(this->board.portalPositions, (std::vector<Vec2>{{6, 3}, {4, 3}}));
    EXPECT_FALSE(this->board.gridInfos(2, 1).isPortalObject);
    EXPECT_FALSE(this->board.gridInfos(5, 0).isPortalObject);

    const std::vector<float> expectedSizes = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f,
                                              0.3f, 0.2f, 0.1f, 0.0f, 0.1f, 0.2f, 0.3f,
                                              0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    ASSERT_EQ(ball.sizes.size(), expectedSizes.size());
    for (std::size_t i = 0; i < expectedSizes.size(); ++i)
        EXPECT_FLOAT_EQ(ball.sizes[i], expectedSizes[i]);

    this->RunToRest();  // falls on from the exit cell
    EXPECT_EQ(ball.posses, Vec2(8, 0));
    EXPECT_EQ(ball.score, 40);
    EXPECT_EQ(this->syncGrids, 1);
}

// Each case gives the resting cell, the portals left and the whole board after the fall. In the
// first, the ball jumps from (2, 0) to (3, 2) and falls on to (5, 2). The lone portal stays in the
// list and on the board, because a portal is used up by a jump and not by a ball passing through.
TYPED_TEST(ServerBallTest, PortalPairingFollowsPlacementOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<Vec2> portals;
        int column;
        Vec2 rest;
        std::vector<Vec2> portalsLeft;
        std::vector<std::string> board;
    };
    const Case cases[] = {
        {"entering P0 leaves at P1",
         {"...", "...", "O..", "..O", "...", "..."},
         {{2, 0}, {3, 2}},
         0,
         {5, 2},
         {},
         {"...", "...", "...", "...", "...", "..*"}},
        {"an exit with a blocked cell below holds the ball",
         {"...", "...", "O..", "..O", "..#", "..."},
         {{2, 0}, {3, 2}},
         0,
         {3, 2},
         {},
         {"...", "...", "...", "..*", "..#", "..."}},
        {"a lone portal has no exit: the ball falls on through it",
         {"...", "...", "O..", "...", "..."},
         {{2, 0}},
         0,
         {4, 0},
         {{2, 0}},
         {"...", "...", "O..", "...", "*.."}},
        {"a ball turned aside onto a portal jumps too",
         {"...", "..O", ".>.", "...", "O.."},
         {{1, 2}, {4, 0}},
         1,
         {4, 0},
         {},
         {"...", "...", ".<.", "...", "*.."}},
    };
    for (const Case& c : cases) {
        this->turnChanges = 0;
        this->syncGrids = 0;
        RecordingBall ball{Vec2(1, static_cast<float>(c.column))};
        this->Drop(ball, c.rows, c.portals);
        this->RunToRest();
        EXPECT_EQ(ball.posses, c.rest) << c.what;
        EXPECT_EQ(this->board.portalPositions, c.portalsLeft) << c.what;
        EXPECT_EQ(BoardText(this->board.gridInfos), c.board) << c.what;
        EXPECT_FLOAT_EQ(ball.size.x, 1.0f) << c.what;
    }
}

// The second fall starts inside the first one's turn change. The first ball's cell (3, 0) is
// already marked by then, so the second ball comes to rest above it at (2, 0).
TYPED_TEST(ServerBallTest, TheTurnChangeMayStartTheNextFallAtOnce) {
    RecordingBall first{Vec2(1, 0)};
    RecordingBall second{Vec2(1, 0)};
    this->board = MakeBoard({"..", "..", "..", ".."});
    this->player.moveStatus = decltype(this->player.moveStatus)::Moving;
    bool secondRested = false;
    this->host.Start(ServerBall::MoveBallRoutine(
        first, this->player, this->board.gridInfos, this->board.portalPositions, nullptr, [&] {
            this->host.Start(ServerBall::MoveBallRoutine(
                second, this->player, this->board.gridInfos, this->board.portalPositions, nullptr,
                [&] { secondRested = true; }));
        }));
    this->Advance(1.0);
    EXPECT_EQ(first.posses, Vec2(3, 0));
    EXPECT_EQ(second.posses, Vec2(2, 0));
    EXPECT_TRUE(secondRested);
}

// An obstacle or a ball closes a cell, while a portal leaves it open. The ball at (2, 3) has an
// obstacle below it but stays unmarked, because it is no longer in waiting row 1.
TYPED_TEST(ServerBallTest, TheStuckBallCheckMarksOnlyWaitingBallsAboveClosedCells) {
    this->board = MakeBoard({".....", ".....", "#*O..", "...#.", "....."});
    std::vector<RecordingBall> balls = {
        {Vec2(1, 0)}, {Vec2(1, 1)}, {Vec2(1, 2)}, {Vec2(1, 3)}, {Vec2(2, 3)}, {Vec2(0, 1)},
    };
    ServerBall::CheckBallPossibleMoves(balls, this->board.gridInfos);
    std::vector<bool> marks;
    for (const auto& ball : balls) marks.push_back(ball.isMoved);
    // obstacle below, ball below, portal below, open below, fallen ball, row 0 above a ball-free
    // cell
    EXPECT_EQ(marks, (std::vector<bool>{true, true, false, false, false, false}));

    // The check takes a list of pointers as well as a list of balls. With a ball now in (2, 3),
    // the waiting ball above it is marked, though the first pass left it alone.
    std::vector<RecordingBall*> pointers = {&balls[3]};
    this->board.gridInfos(2, 3).playerIsHere = true;
    ServerBall::CheckBallPossibleMoves(pointers, this->board.gridInfos);
    EXPECT_TRUE(balls[3].isMoved);

    std::vector<RecordingBall> none;
    ServerBall::CheckBallPossibleMoves(none, this->board.gridInfos);
    std::vector<RecordingBall> bottom = {{Vec2(1, 0)}};
    const auto twoRows = MakeBoard({"..", ".."});
    ServerBall::CheckBallPossibleMoves(bottom, twoRows.gridInfos);  // no row below: skipped
    EXPECT_FALSE(bottom[0].isMoved);
}

// StuckColumns answers for a whole row at once, with bit 0 for column 0. In the first case 0b11111
// means that a ball waits in each of the five columns, and 0b00011 means that columns 0 and 1 are
// closed, by an obstacle and a ball.
TEST(StuckColumnsTest, FindsWhatTheBallCheckMarksForBallsWaitingInTheirColumns) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::uint64_t waiting;
        std::uint64_t stuck;
    };
    const Case cases[] = {
        {"obstacle, ball, portal, open", {".....", ".....", "#*O..", "....."}, 0b11111, 0b00011},
        {"only the waiting columns", {".....", ".....", "#*#*#", "....."}, 0b10010, 0b10010},
        {"none waiting", {"...", "...", "###"}, 0, 0},
        {"no row below the waiting row", {"...", "..."}, 0b111, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto board = MakeBoard(c.rows);
        std::vector<RecordingBall> balls;
        std::uint64_t expected = 0;
        for (std::int32_t j = 0; j < board.gridInfos.Columns(); ++j) {
            if ((c.waiting >> j & 1u) == 0) continue;
            balls.push_back({Vec2(1, static_cast<float>(j))});
            ServerBall::CheckBallPossibleMoves(balls, board.gridInfos);
            if (balls.back().isMoved) expected |= std::uint64_t{1} << j;
        }
        // The ball check is held against the table first, so a wrong table entry shows up apart
        // from an error in StuckColumns.
        EXPECT_EQ(expected, c.stuck) << "the ball check";
        EXPECT_EQ(ServerBall::StuckColumns(c.waiting, board.gridInfos), c.stuck);
    }
}

}  // namespace
}  // namespace ballfall
