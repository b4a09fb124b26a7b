// Whole online games between two bot programs over a lab of network
// namespaces (tests/netns/netlab): 150 ms round trip with ±30 ms jitter and
// 5 % loss both ways, and the first client's link cut while the game runs.
// The lab needs root (network namespaces, nftables); elsewhere these tests
// skip and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

namespace ballfall::test {
namespace {

#if defined(BALLFALL_PROGRAM) && defined(BALLFALL_BOT)

// Why the lab cannot be built here, or empty when it can.
std::string LabMissing() {
    if (geteuid() != 0) return "network namespace tests need root (ip netns, nft); not root here";
    for (const char* tool : {"ip", "nft", "vde_switch", "wirefilter", "ping", "bc"}) {
        const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            return std::string("network namespace tests need ") + tool +
                   " (scripts/install-deps installs it)";
    }
    const std::string probe = "ip netns add ballfall-probe-" + std::to_string(getpid()) +
                              " 2>/dev/null && ip netns del ballfall-probe-" +
                              std::to_string(getpid());
    if (std::system(probe.c_str()) != 0) return "network namespaces cannot be made here";
    return {};
}

struct LabRun {
    int status = -1;
    std::string output;
};

LabRun RunLabGame(const std::string& arguments) {
    const std::string command = std::string(BALLFALL_NETNS_DIR) + "/lab-game " + BALLFALL_PROGRAM +
                                " " + BALLFALL_BOT + " " + arguments + " 2>&1";
    LabRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
    run.status = pclose(pipe);
    return run;
}

// The n-th line of `output` that starts with `prefix` (without it), or "".
std::string Line(const std::string& output, const std::string& prefix, int n = 0) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0 && n-- == 0) return line.substr(prefix.size());
    }
    return {};
}

struct LabCase {
    const char* name;
    // One-way delay and jitter (ms), loss (%), and a cut of the first
    // client's link: when (s after the join) and for how long (s), or none.
    const char* link;
    const char* cut;
    // The first client must have come back through its resume token.
    bool mustResume;
};

class NetnsGameTest : public ::testing::TestWithParam<LabCase> {};

TEST_P(NetnsGameTest, TwoBotsFinishTheGameWithTheSameScores) {
    const std::string missing = LabMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const LabCase& lab = GetParam();
    const LabRun run = RunLabGame(std::string(lab.link) + " " + lab.cut);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.status, 0);
    const std::string host = Line(run.output, "final ", 0);
    const std::string joiner = Line(run.output, "final ", 1);
    ASSERT_FALSE(host.empty());
    // Both ends saw the same game, and it ended by play, not by a departure
    // (which would give the one who stayed 1500 and list it alone).
    EXPECT_EQ(host, joiner);
    EXPECT_TRUE(std::regex_match(host, std::regex("Purple [0-9]+ Red [0-9]+"))) << host;
    EXPECT_EQ(host.find("1500"), std::string::npos);
    const std::string outcomes = Line(run.output, "outcome ", 0) + Line(run.output, "outcome ", 1);
    EXPECT_TRUE(outcomes == "winlose" || outcomes == "losewin" || outcomes == "drawdraw")
        << outcomes;
    EXPECT_EQ(run.output.find("released"), std::string::npos);
    if (lab.mustResume) {
        EXPECT_EQ(Line(run.output, "resumed ", 0), "1");
    }
}

INSTANTIATE_TEST_SUITE_P(Links, NetnsGameTest,
                         ::testing::Values(LabCase{"Rtt150Loss5", "75 15 5", "", false},
                                           // ENet usually carries the game over a short cut by
                                           // resending; if it times out, the seat is resumed.
                                           LabCase{"LinkCut5s", "75 15 5", "8 5", false},
                                           // A cut longer than the transport's timeout: the client
                                           // reconnects and its held seat is given back.
                                           LabCase{"LinkCut16sResumes", "75 15 5", "8 16", true}),
                         [](const ::testing::TestParamInfo<LabCase>& test) {
                             return std::string(test.param.name);
                         });

#endif

}  // namespace
}  // namespace ballfall::test
