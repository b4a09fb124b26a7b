/*
 * Checks that ParseEndpoint splits a text into host and port or refuses it whole.
 */
#include "engine/net/endpoint.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(EndpointTest, HostAndPortParse) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        std::uint16_t port;
    };
    // A missing port becomes 7777, and brackets, dropped from the host, keep IPv6 colons apart
    // from the port's. A port of 0 or past 65535 is refused.
    const Case cases[] = {
        {"127.0.0.1:7777", true, "127.0.0.1", 7777},
        {"localhost", true, "localhost", 7777},
        {"[::1]:9000", true, "::1", 9000},
        {"host:0", false, "", 0},
        {"host:70000", false, "", 0},
        {":7777", false, "", 0},
        {"host:", false, "", 0},
        {"host:7x", false, "", 0},
    };
    for (const Case& c : cases) {
        auto endpoint = ParseEndpoint(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid) << c.text;
        // Refused rows hold only fillers, with no endpoint to compare.
        if (!c.valid) continue;
        EXPECT_EQ(endpoint->host, c.host) << c.text;
        EXPECT_EQ(endpoint->port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace engine
