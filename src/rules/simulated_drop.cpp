/*
 * Runs the timed fall on a plain board with no display and returns what happened: each position
 * with its score, the resting cell, the points and the count of grid syncs. The small ball and
 * player types here supply what the fall rules ask for, and the ball writes its path into the
 * result as the rules move it. A manual clock drives the waits. The board is changed by a drop, so
 * a second drop on it meets flipped rotate cells, used portals and resting balls. Boards can also
 * be printed as text, one character per cell.
 */
#include "rules/simulated_drop.h"

#include <string>

#include "board/board_generator.h"
#include "board/grid_utils.h"
#include "engine/world.h"
#include "rules/server_ball.h"

namespace ballfall {

namespace {

enum class SimMoveStatus { Waiting, Moving };

struct SimGamePlayer {
    std::int32_t score = 0;
    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
};

struct SimPlayer {
    SimGamePlayer* gamePlayer = nullptr;
    SimMoveStatus moveStatus = SimMoveStatus::Waiting;
};

struct SimBall {
    std::vector<DropStep>* steps = nullptr;
    Vec2 posses;
    std::int32_t score = 0;
    Vec3 size = Vec3::One();

    [[nodiscard]] Vec2 GetPosses() const { return posses; }
    void SetPosses(Vec2 value) {
        posses = value;
        // Recorded with the score before the move; a row down from (1, 3) at 0 points first lists
        // (2, 3) with 0, and SetScore then makes it 10. A portal exit gets a step of its own with
        // the score unchanged.
        steps->push_back(DropStep{posses, score});
    }
    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) {
        score = value;
        // Needs a step in the list and relies on the fall setting the position before the score.
        steps->back().score = score;  // the points belong to the position just reached
    }
    void SetSize(Vec3 value) { size = value; }
};

}  // namespace

PlainBoard PlainBoard::Generate(engine::Random& random) {
    PlainBoard board;
    board.width = BoardLayout::Width;
    board.height = BoardLayout::Height;
    BoardGenerator::CreateCells(random, board.width, board.height, board.grids);
    board.ShapeArray(board.height, board.width);
    // Draws from the same generator after the cells, so swapping the two calls would change the
    // board a seed gives.
    BoardGenerator::CreatePortals(random, board.width, BoardLayout::PortalCount, board.grids,
                                  board.portalPositions);
    return board;
}

// The column must lie on the board: the fall does not test the column it starts in.
DropResult SimulateDrop(PlainBoard& board, std::int32_t column) {
    engine::ManualClock clock;
    engine::World world(engine::World::Settings{.headless = true, .clock = &clock});
    engine::World::Scope scope(world);

    DropResult result;
    SimGamePlayer gamePlayer;
    SimPlayer player{&gamePlayer, SimMoveStatus::Moving};
    SimBall ball{&result.steps, Vec2(1.0f, static_cast<float>(column))};
    result.steps.push_back(DropStep{ball.posses, 0});

    bool rested = false;
    {
        engine::RoutineHost host(world.Routines());
        host.Start(ServerBall::MoveBallRoutine(
            ball, player, board.gridInfos, board.portalPositions, [&] { ++result.syncGridsCalls; },
            [&] { rested = true; }));
        // A fall visits each cell at most once per portal state, so this bound
        // is never reached by a correct rule; it keeps a tool from hanging.
        constexpr int MaxSteps = 100000;
        // A ball that cannot leave its start rests during Start, so the loop is skipped and the
        // start is the only step.
        for (int step = 0; !rested && step < MaxSteps; ++step) {
            clock.Advance(ServerBall::BallMoveTime.seconds);
            world.Step();
        }
    }
    result.restingPosition = ball.posses;
    result.playerScore = gamePlayer.score;
    return result;
}

std::vector<std::string> BoardLines(const GridArray& gridInfos) {
    std::vector<std::string> lines;
    for (std::int32_t r = 0; r < gridInfos.Rows(); ++r) {
        std::string line;
        for (std::int32_t c = 0; c < gridInfos.Columns(); ++c) {
            const GridInfo& cell = gridInfos(r, c);
            char symbol = '.';
            // The first match wins, so a ball resting on an unused portal shows as '*', not 'O'.
            if (cell.playerIsHere)
                symbol = '*';
            else if (cell.isSelectorObject)
                symbol = 'S';
            else if (cell.isObstacleObject)
                symbol = '#';
            else if (cell.isRotateObject)
                symbol = cell.rotate == Rotates::Left ? '<' : '>';
            else if (cell.isPortalObject)
                symbol = 'O';
            line.push_back(symbol);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace ballfall
