/*
 * Checks how room identifiers are made and how they are turned into GUIDs. The MD5 digest is
 * compared with the RFC 1321 suite first, and ToGuid is then shown to hold that digest unchanged,
 * so the GUID tests rest on the digest test. Generated identifiers are checked by running a second
 * random source from the same seed beside the first, which stays in step only while each character
 * takes exactly one draw.
 */
#include "matchmaking/match_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/world.h"
#include "support/md5_suite.h"

namespace ballfall {
namespace {

using test::Hex;
using test::Md5Case;
using test::Rfc1321Suite;

TEST(Md5Test, MatchesTheRfc1321Suite) {
    for (const Md5Case& c : Rfc1321Suite) {
        EXPECT_EQ(Hex(Utils::Md5(c.input)), c.digest) << "input \"" << c.input << "\"";
    }
}

TEST(ToGuidTest, HoldsTheDigestBytesInDigestOrder) {
    for (const char* text : {"", "AB12C", "ZZZZZ", "00000"}) {
        const engine::Guid guid = Utils::ToGuid(text);
        const Utils::Md5Digest digest = Utils::Md5(text);
        EXPECT_TRUE(std::equal(guid.bytes.begin(), guid.bytes.end(), digest.begin())) << text;
        EXPECT_EQ(guid, Utils::ToGuid(std::string(text))) << text;
    }
}

// Only the text form swaps bytes. The digest of "abc" starts with 90 01 50 98, which read as a
// little-endian number prints as 98500190, while its last eight bytes print in their stored order.
TEST(ToGuidTest, TextFormReadsTheFirstThreeFieldsLittleEndian) {
    // MD5("") = d41d8cd9 8f00 b204 e980 0998ecf8427e
    EXPECT_EQ(Utils::ToGuid("").ToString(), "d98c1dd4-008f-04b2-e980-0998ecf8427e");
    // MD5("abc") = 90015098 3cd2 4fb0 d696 3f7d28e17f72
    EXPECT_EQ(Utils::ToGuid("abc").ToString(), "98500190-d23c-b04f-d696-3f7d28e17f72");
}

TEST(ToGuidTest, EmptyTextIsNotTheEmptyGuidAndIdsDiffer) {
    EXPECT_FALSE(Utils::ToGuid("").IsEmpty());
    engine::Random random(5);
    std::set<std::string> ids;
    std::set<std::string> guids;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = Utils::GenerateRandomMatchId(random);
        // There are 36^5, about 60 million, identifiers, so a repeat within 1000 is unlikely but
        // possible. It is skipped because the same identifier rightly gives the same GUID and
        // would fail the insert below.
        if (!ids.insert(id).second) continue;
        EXPECT_TRUE(guids.insert(Utils::ToGuid(id).ToString()).second) << id;
    }
}

bool IsMatchIdSymbol(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

TEST(GenerateRandomMatchIdTest, MapsEachDrawToALetterOrDigit) {
    // Replaying the same seed shows the mapping of every draw: 0..25 are
    // 'A'..'Z', 26..35 are '0'..'9'.
    engine::Random source(77);
    engine::Random replay(77);
    for (int id = 0; id < 200; ++id) {
        const std::string matchId = Utils::GenerateRandomMatchId(source);
        ASSERT_EQ(matchId.size(), 5u);
        for (char c : matchId) {
            // A draw of 26 gives '0' and one of 35 gives '9'. An extra or missing draw in the
            // generator would shift the characters after it and fail the comparison.
            const std::int32_t r = replay.Range(0, 36);
            const char expected =
                r <= 25 ? static_cast<char>('A' + r) : static_cast<char>('0' + r - 26);
            ASSERT_EQ(c, expected) << "draw " << r;
        }
    }
}

TEST(GenerateRandomMatchIdTest, UsesTheCurrentWorldsSourceAndEverySymbol) {
    engine::World world(engine::World::Settings{.seed = 3});
    engine::World::Scope scope(world);
    std::set<char> seen;
    for (int id = 0; id < 500; ++id) {
        const std::string matchId = Utils::GenerateRandomMatchId();
        ASSERT_EQ(matchId.size(), 5u);
        for (char c : matchId) {
            ASSERT_TRUE(IsMatchIdSymbol(c)) << matchId;
            seen.insert(c);
        }
    }
    // The 500 identifiers hold 2500 characters, about 69 for each of the 36 symbols, so a symbol
    // that is absent points to a wrong mapping and not to chance.
    EXPECT_EQ(seen.size(), 36u);

    // The first world's source has already moved on, so a new world with the same seed is made
    // current. Its first identifier must equal that of a plain source seeded with 3.
    engine::World same(engine::World::Settings{.seed = 3});
    engine::World::Scope sameScope(same);
    engine::Random replay(3);
    EXPECT_EQ(Utils::GenerateRandomMatchId(), Utils::GenerateRandomMatchId(replay));
}

}  // namespace
}  // namespace ballfall
