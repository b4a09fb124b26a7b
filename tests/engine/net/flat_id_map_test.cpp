#include "engine/net/flat_id_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace engine {
namespace {

// Random sets and erases against std::map: every lookup and walk agrees, through
// growth and through erases that shift runs back (the wrap-around at the
// array's end included, by ids that crowd a small table).
TEST(FlatIdMapTest, AgreesWithAnOrderedMapThroughGrowthAndErases) {
    struct Case {
        const char* name;
        std::uint32_t idRange;  // ids drawn from 1..idRange
        int operations;
    };
    for (const Case& c : {Case{"crowded", 40, 4000}, Case{"consecutive", 3000, 20000},
                          Case{"sparse", 4'000'000'000u, 20000}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::uniform_int_distribution<std::uint32_t> ids(1, c.idRange);
        FlatIdMap<int> map;
        std::map<std::uint32_t, int> reference;
        for (int op = 0; op < c.operations; ++op) {
            const std::uint32_t id = ids(random);
            if (random() % 3 == 0) {
                EXPECT_EQ(map.Erase(id), reference.erase(id) == 1);
            } else {
                map.Set(id, op);
                reference[id] = op;
            }
            ASSERT_EQ(map.Size(), reference.size());
            const std::uint32_t probe = ids(random);
            const int* found = map.Find(probe);
            auto expected = reference.find(probe);
            ASSERT_EQ(found != nullptr, expected != reference.end()) << probe;
            if (found) {
                EXPECT_EQ(*found, expected->second);
            }
        }
        for (const auto& [id, value] : reference) {
            const int* found = map.Find(id);
            ASSERT_NE(found, nullptr) << id;
            EXPECT_EQ(*found, value);
        }
        std::size_t visited = 0;
        map.ForEach([&](std::uint32_t id, int& value) {
            ++visited;
            EXPECT_EQ(reference.at(id), value);
        });
        EXPECT_EQ(visited, reference.size());
        // The range walk sees the same entries, each once, whatever holes the
        // erases left.
        std::map<std::uint32_t, int> walked;
        for (const auto& [id, value] : map) EXPECT_TRUE(walked.emplace(id, value).second) << id;
        EXPECT_EQ(walked, reference);
    }
}

TEST(FlatIdMapTest, IdZeroIsNeverFound) {
    FlatIdMap<int> map;
    EXPECT_EQ(map.Find(0), nullptr);
    map.Set(1, 5);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_FALSE(map.Erase(0));
}

}  // namespace
}  // namespace engine
