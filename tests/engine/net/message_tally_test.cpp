#include "engine/net/message_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// The names live as long as the tally, as the template and call tables keep them.
const std::string Ball = "PlayerBall";
const std::string Selector = "PlayerBallSelector";
const std::string Turn = "TurnChange";
const std::string Fall = "TargetBallFall";

std::vector<std::string> Lines(const std::vector<MessageTally::Entry>& entries) {
    std::vector<std::string> lines;
    for (const MessageTally::Entry& entry : entries)
        lines.push_back(std::string(entry.name) + " " + std::to_string(entry.count));
    return lines;
}

TEST(MessageTallyTest, RunsAndInterleavedNamesEachKeepTheirOwnCount) {
    MessageTally tally;
    // A turn change's run of deltas, calls in between, a name met again later.
    for (int i = 0; i < 20; ++i) tally.Changed(Ball, 2);
    tally.Changed(Selector, 2);
    tally.Changed(Ball, 0);  // no copy: nothing to count
    tally.Called(Turn);
    tally.Called(Fall);
    tally.Called(Turn);
    tally.Changed(Selector, 1);
    tally.Changed(Ball, 1);
    tally.Spawned(Ball);
    tally.Destroyed(3);
    EXPECT_EQ(Lines(tally.Deltas()),
              (std::vector<std::string>{"PlayerBall 41", "PlayerBallSelector 3"}));
    EXPECT_EQ(Lines(tally.Calls()), (std::vector<std::string>{"TurnChange 2", "TargetBallFall 1"}));
    EXPECT_EQ(Lines(tally.Spawns()), (std::vector<std::string>{"PlayerBall 1"}));
    EXPECT_EQ(tally.Total(), 41u + 3u + 3u + 1u + 3u);
    EXPECT_EQ(tally.Report().front(),
              "Messages sent by kind: 51 in all: spawns 1, deltas 44, calls 3, destroys 3.");
}

TEST(MessageTallyTest, EqualCountsListByName) {
    MessageTally tally;
    tally.Called(Turn);
    tally.Called(Fall);
    EXPECT_EQ(Lines(tally.Calls()), (std::vector<std::string>{"TargetBallFall 1", "TurnChange 1"}));
}

}  // namespace
}  // namespace engine
