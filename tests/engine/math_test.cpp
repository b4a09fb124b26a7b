#include "engine/math.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Vec2Test, EqualityUsesSquaredDistanceThreshold) {
    EXPECT_EQ(Vec2(2.0f, 3.0f), Vec2(2.0f, 3.0f));
    EXPECT_EQ(Vec2(2.0f, 3.0f), Vec2(2.0f + 5e-6f, 3.0f));  // 2.5e-11 apart, squared
    EXPECT_FALSE(Vec2(0.0f, 0.0f) == Vec2(1e-5f, 0.0f));    // exactly 1e-10 squared: not below
    EXPECT_FALSE(Vec2(1.0f, 0.0f) == Vec2(0.0f, 1.0f));
}

}  // namespace
}  // namespace engine
