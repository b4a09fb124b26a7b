#pragma once

// A fall as one message: its whole course, worked out at the drop on a copy
// of the board, and the frames a client shows at the rules' pace. The server
// still runs the timed fall on the real board (the turn changes when it is
// over); the course lets every client play the same fall without a field
// change per row or per portal frame.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "board/grid_info.h"
#include "board/grid_info_bytes.h"
#include "engine/net/bytes.h"

namespace ballfall {

// One move of a fall, as the course lists it.
struct FallMove {
    enum class Kind : std::int32_t {
        Down = 0,   // one row down: 10 points
        Aside = 1,  // turned aside on its own row by the rotate cell below, which flipped
        Jump = 2,   // through a portal pair to the exit portal, with the shrink and grow frames
        Rest = 3,   // the ball stays in its cell: the fall is over
    };
    Kind kind = Kind::Rest;
    // The ball's cell after the move (the exit portal for a jump).
    Vec2 posses;
    // The ball's score after the move.
    std::int32_t score = 0;
    // The cells the move changed, as they are after it: the flipped rotate
    // cell, the used portal pair, the resting cell (now occupied).
    GridList cells;

    bool operator==(const FallMove& other) const;
};

using FallCourse = std::vector<FallMove>;

// The course of a ball starting at `start` with `score`, on a copy of
// `gridInfos` and `portalPositions` (neither is changed). The last move is
// always a Rest.
[[nodiscard]] FallCourse WorkOutFallCourse(const GridArray& gridInfos,
                                           const std::vector<Vec2>& portalPositions, Vec2 start,
                                           std::int32_t score);

// What a client shows at one moment of a fall: seconds after the drop, and
// the ball's cell, scale and score label from then on; `cells` are the board
// changes that become true at that moment.
struct FallFrame {
    double at = 0.0;
    Vec2 posses;
    Vec3 size = Vec3::One();
    std::int32_t score = 0;
    GridList cells;
};

// The frames of a course at the pace of the server's fall: the first move at
// once, 0.1 s after every move, a jump's 21 portal frames 0.01 s apart.
[[nodiscard]] std::vector<FallFrame> FallFrames(const FallCourse& course);
// Seconds from the drop until the ball rests.
[[nodiscard]] double FallSeconds(const FallCourse& course);

[[nodiscard]] constexpr std::string_view NetRecordName(std::type_identity<FallMove>) {
    return "FallMove";
}

// Byte form of a move (presence byte, kind, posses, score, changed cells). A
// kind outside the four is refused on reading.
template <class Stream>
[[nodiscard]] bool NetFields(Stream& s, engine::FieldsOf<Stream, FallMove> move) {
    return s.Enum(move.kind, FallMove::Kind::Down, FallMove::Kind::Rest) && s(move.posses) &&
           s(move.score) && s(move.cells);
}

}  // namespace ballfall
