#include "engine/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "matchmaking/match_id.h"
#include "support/md5_suite.h"

namespace {

using ballfall::test::Hex;
using ballfall::test::Md5Case;
using ballfall::test::Rfc1321Suite;

TEST(Md5, MatchesTheRfcTestSuite) {
    for (const Md5Case& c : Rfc1321Suite) {
        EXPECT_EQ(Hex(engine::Md5(c.input)), c.digest) << "input \"" << c.input << "\"";
    }
}

// The browser build's digest stands in for OpenSSL's: every padding case
// (lengths around the 56- and 64-byte block edges) gives the same bytes.
TEST(Md5, AgreesWithTheDesktopDigestAcrossBlockEdges) {
    std::string input;
    for (int length = 0; length <= 200; ++length) {
        EXPECT_EQ(engine::Md5(input), ballfall::Utils::Md5(input)) << "length " << length;
        input.push_back(static_cast<char>('A' + length % 26));
    }
}

}  // namespace
