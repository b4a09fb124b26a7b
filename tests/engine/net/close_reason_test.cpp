// The close reasons' WebSocket form: what one side writes the other reads
// back, and codes that carry no reason read as a lost link.
#include "engine/net/close_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(CloseReasonTest, WebSocketCodesRoundTrip) {
    struct Case {
        CloseReason reason;
        std::uint16_t code;
    };
    const Case cases[] = {
        {CloseReason::None, 1000},         {CloseReason::ServerClosing, 1001},
        {CloseReason::Kicked, 4002},       {CloseReason::Idle, 4003},
        {CloseReason::ServerFull, 4004},   {CloseReason::Left, 4005},
        {CloseReason::TooFarBehind, 4006}, {CloseReason::MovedOn, 4007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(CloseReasonName(c.reason)));
        EXPECT_EQ(WebSocketCloseCode(c.reason), c.code);
        EXPECT_EQ(CloseReasonFromWebSocket(c.code), c.reason);
    }
}

TEST(CloseReasonTest, CodesWithoutAReasonAreALostLink) {
    // Abnormal closure, a protocol error, a code of another application.
    for (const std::uint16_t code : {1006, 1002, 3000, 4000, 5000})
        EXPECT_EQ(CloseReasonFromWebSocket(code), CloseReason::None) << code;
    // A reason of a newer server is still an on-purpose close.
    EXPECT_NE(CloseReasonFromWebSocket(4042), CloseReason::None);
}

}  // namespace
}  // namespace engine
