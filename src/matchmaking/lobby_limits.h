#pragma once

#include <cstddef>

namespace ballfall {

// What one connection's lobby requests may make the server send, in one
// place so that operator options can set them. Held by the match maker.
struct LobbyLimits {
    // Rooms in one room-list answer at most (the first waiting ones, in
    // hosting order).
    std::size_t maxListedRooms = 50;
    // Room-list answers per connection: a burst of this many, then this
    // many a second; requests beyond go unanswered. The lobby asks every 5 s
    // and when it opens.
    double listAnswerBurst = 3;
    double listAnswersPerSecond = 3;
};

}  // namespace ballfall
