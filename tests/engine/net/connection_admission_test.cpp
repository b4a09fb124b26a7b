// Which limit decides when several apply to a newcomer, and which refusals
// a full cluster server may turn into a move to another server. (The
// server's use of the verdicts, over the in-memory transport, is in
// connection_limits_test.cpp and server_redirect_test.cpp.)
#include "engine/net/connection_admission.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using Verdict = ConnectionAdmission::Verdict;

TEST(AdmissionVerdictTest, TheFirstLimitThatAppliesDecidesAndOnlyAFullServerMovesNewcomersOn) {
    struct Case {
        const char* name;
        bool accepting;
        std::size_t held;  // connections open, two of them from "a"
        bool elsewhere;    // admitPastLimit's answer
        const char* address;
        Verdict verdict;
        const char* limitCounted;  // "" none
    };
    const Case cases[] = {
        {"room for it", true, 3, false, "b", Verdict::Admit, ""},
        {"its address is full", true, 3, false, "a", Verdict::TurnAway, "connections_per_address"},
        {"unknown address", true, 3, false, "", Verdict::Admit, ""},
        {"the server is full", true, 4, false, "b", Verdict::TurnAway, "connections"},
        {"full, another server has room", true, 4, true, "b", Verdict::AdmitToMoveOn,
         "connections_redirected"},
        {"full and its address full", true, 4, true, "a", Verdict::AdmitToMoveOn,
         "connections_redirected"},
        {"its address full, elsewhere has room", true, 3, true, "a", Verdict::TurnAway,
         "connections_per_address"},
        {"draining, even with room elsewhere", false, 4, true, "b", Verdict::TurnAway, "draining"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionLimits limits{.maxConnections = 4, .maxConnectionsPerAddress = 2};
        ServerStats stats;
        ConnectionAdmission admission(limits, stats);
        admission.Opened("a");
        admission.Opened("a");
        admission.SetAccepting(c.accepting);
        admission.admitPastLimit = [&] { return c.elsewhere; };
        EXPECT_EQ(admission.Decide(9, c.held, c.address), c.verdict);
        const std::size_t hits = stats.limitHits.size();
        EXPECT_EQ(hits, std::string_view(c.limitCounted).empty() ? 0u : 1u);
        if (hits == 1) {
            EXPECT_EQ(stats.limitHits.begin()->first, c.limitCounted);
        }
        EXPECT_EQ(admission.TakeOverflow().size(), c.verdict == Verdict::AdmitToMoveOn ? 1u : 0u);
    }
}

TEST(AdmissionVerdictTest, AnAddressCountsOnlyItsOpenConnections) {
    const ConnectionLimits limits{.maxConnectionsPerAddress = 1};
    ServerStats stats;
    ConnectionAdmission admission(limits, stats);
    admission.Opened("a");
    EXPECT_EQ(admission.Decide(2, 1, "a"), Verdict::TurnAway);
    admission.Closed("a");
    admission.Closed("never opened");
    EXPECT_EQ(admission.Decide(3, 0, "a"), Verdict::Admit);
}

}  // namespace
}  // namespace engine
