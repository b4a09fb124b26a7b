#include "engine/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "matchmaking/match_id.h"

namespace {

std::string Hex(const std::array<std::uint8_t, 16>& digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) {
        text.push_back(Digits[b >> 4]);
        text.push_back(Digits[b & 15]);
    }
    return text;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, MatchesTheRfcTestSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(8 * 10, '0')
             .replace(0, 80,
                      "12345678901234567890123456789012345678901234567890"
                      "123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : cases) EXPECT_EQ(Hex(engine::Md5(input)), digest) << input;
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
