/*
 * Checks the result line that ResultText gives for a list of final scores and one player's index
 * in it.
 */
#include "views/score_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ballfall {
namespace {

TEST(ResultTextTest, DecidesWinLoseAndDrawForThePlayerAtIndex) {
    struct Case {
        std::vector<std::int32_t> finals;
        std::size_t self;
        std::string expected;
    };
    // An index outside the list, as in index 2 of two scores or an empty list, counts as a loss,
    // while a lone score wins for want of a rival.
    const std::vector<Case> cases = {
        {{70, 40}, 0, "YOU WIN"}, {{70, 40}, 1, "YOU LOSE"}, {{40, 70}, 1, "YOU WIN"},
        {{60, 60}, 0, "DRAW"},    {{60, 60}, 1, "DRAW"},     {{0, 0}, 0, "DRAW"},
        {{0, 30}, 0, "YOU LOSE"}, {{1500}, 0, "YOU WIN"},    {{70, 40}, 2, "YOU LOSE"},
        {{}, 0, "YOU LOSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.finals) + " self " + std::to_string(c.self));
        EXPECT_EQ(ResultText(c.finals, c.self), c.expected);
    }
}

}  // namespace
}  // namespace ballfall
