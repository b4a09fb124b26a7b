#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "board/grid_info.h"
#include "engine/net/net_object.h"
#include "engine/routines.h"
#include "rules/fall_course.h"

namespace ballfall {

class PlayerBall;

// The fall under way in a running game, on the server. A copy of the ball
// follows the course worked out at the drop at the rules' pace (0.1 s per
// move, a portal jump as long as its 21 frames of 0.01 s), so that the game's
// timing and its board stay as the rules have them, while no step of the fall
// goes out as a field change: the clients were sent the whole course at the
// drop and play it themselves. When the ball rests, the networked ball and
// its player's score take the copy's values.
//
// Nobody sees the fall's steps as they come, only the state they leave (the
// copy of the ball and the score, the board's flipped rotate cells and used
// portals): the routine awaits all of the course's waits as one series and
// resumes once, when the ball rests, and CatchUp brings that state to the
// present for whoever reads it earlier.
struct RunningFall {
    // The ball where the server has it.
    struct Ball {
        Vec2 posses;
        std::int32_t score = 0;
        Vec3 size = Vec3::One();
    };
    // The player's running score during the fall.
    struct Score {
        std::int32_t score = 0;
    };

    engine::NetRef<PlayerBall> ball;
    Ball moving;
    Score points;
    // What the clients were sent, and the world time of the drop.
    FallCourse course;
    double startedAt = 0.0;

    // The timed fall along `course`, from `moving` (where the ball stood at
    // the drop): the same waits as ServerBall::MoveBallRoutine, one per
    // move, and the same board changes at the same moments (a flip at its
    // move, a portal pair's entry as the jump begins and its exit as it ends,
    // the resting mark last), without asking the board again what the
    // course already answered. `rests` is told once, when the ball rests;
    // the routine touches nothing after it. The course must have been worked
    // out on this board as it is now, and nothing else may change the board
    // while the fall runs (one fall at a time per game). All references must
    // outlive the routine.
    //
    // Until the ball rests, `moving`, `points` and the board are as the fall
    // left them when it last resumed: call CatchUp before reading them.
    engine::Routine Follow(GridArray& gridInfos, std::vector<Vec2>& portalPositions,
                           std::function<void()> rests);

    // Brings `moving`, `points` and the board to where a fall resumed after
    // every one of its waits would have them now: the steps whose waits have
    // passed are taken (never the rest, which is the routine's). `routine`
    // is the running Follow; a stopped one changes nothing.
    void CatchUp(const engine::RoutineHandle& routine);

private:
    // The waits from here on as one series: up to WaitSeries::MaxWaits,
    // ending with the wait before the ball rests.
    [[nodiscard]] engine::WaitSeries PlanWaits() const;
    // Takes the fall's steps until `steps` are done or the next is the rest.
    void TakeSteps(std::size_t steps);
    // The rest: the ball's cell is occupied.
    void Rest();

    GridArray* _gridInfos = nullptr;
    std::vector<Vec2>* _portalPositions = nullptr;
    // The next move of the course to take, and whether the ball is inside a
    // portal jump (the jump is `course[_next]`, taken as it ends).
    std::size_t _next = 0;
    bool _jumping = false;
    // Steps taken (one at the drop, one after every wait), and where the
    // series under way began and how many waits it has.
    std::size_t _stepsTaken = 0;
    std::size_t _seriesFirst = 0;
    int _seriesWaits = 0;
};

}  // namespace ballfall
