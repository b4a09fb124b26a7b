#include "engine/net/id_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace engine {
namespace {

std::vector<std::uint32_t> Ids(const IdSet<std::uint32_t>& set) { return {set.begin(), set.end()}; }

// Random inserts and erases against std::set, in ranges that keep the set
// inside its own bytes, cross the line both ways, and live on the heap.
TEST(IdSetTest, AgreesWithAnOrderedSetInsideAndBeyondItsOwnBytes) {
    for (const std::uint32_t range : {3u, 6u, 200u}) {
        SCOPED_TRACE(range);
        std::mt19937 random(11);
        std::uniform_int_distribution<std::uint32_t> ids(1, range);
        IdSet<std::uint32_t> set;
        std::set<std::uint32_t> reference;
        for (int op = 0; op < 5000; ++op) {
            const std::uint32_t id = ids(random);
            if (random() % 3 == 0) {
                ASSERT_EQ(set.erase(id), reference.erase(id));
            } else {
                ASSERT_EQ(set.insert(id), reference.insert(id).second);
            }
            ASSERT_EQ(set.contains(id), reference.count(id) == 1);
            ASSERT_EQ(Ids(set), std::vector<std::uint32_t>(reference.begin(), reference.end()));
        }
    }
}

// Copies and moves keep the ids and leave the source usable, whether the ids
// were held inline or on the heap; release empties either.
TEST(IdSetTest, CopiesMovesAndReleaseKeepEachSetWhole) {
    for (const std::uint32_t count : {2u, IdSet<std::uint32_t>::InlineCapacity + 3}) {
        SCOPED_TRACE(count);
        IdSet<std::uint32_t> source;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t id = count; id >= 1; --id) source.insert(id * 10);
        for (std::uint32_t id = 1; id <= count; ++id) expected.push_back(id * 10);

        IdSet<std::uint32_t> copy(source);
        IdSet<std::uint32_t> assigned;
        assigned.insert(999);
        assigned = copy;
        EXPECT_EQ(Ids(copy), expected);
        EXPECT_EQ(Ids(assigned), expected);

        IdSet<std::uint32_t> moved(std::move(copy));
        EXPECT_EQ(Ids(moved), expected);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
        copy.insert(5);
        EXPECT_EQ(Ids(copy), std::vector<std::uint32_t>{5});

        assigned = std::move(moved);
        EXPECT_EQ(Ids(assigned), expected);
        EXPECT_EQ(Ids(source), expected);

        source.release();
        EXPECT_TRUE(source.empty());
        source.insert(7);
        EXPECT_EQ(Ids(source), std::vector<std::uint32_t>{7});
    }
}

}  // namespace
}  // namespace engine
