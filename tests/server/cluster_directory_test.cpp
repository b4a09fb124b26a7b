/*
 * Checks the text forms the server exchanges with Redis and how the link behaves when Redis is
 * absent. A room is encoded to one tab-separated entry and decoded again, then broken entries and
 * URLs must be refused with an empty result. The last test drives a link by polling it until its
 * callback has run.
 */
#include "server/cluster_directory.h"

#include <gtest/gtest.h>

#include "server/redis_link.h"

namespace ballfall::server {
namespace {

TEST(ClusterDirectoryTest, ARoomsEntryReadsBackAsTheListShowsIt) {
    Room room;
    room.matchId = "K3F9QZ";
    room.roomName = "Fun\tand:#K3F9QZ";
    room.roomPlayers = {{{}, RoomPlayerColor::Red}, {{}, RoomPlayerColor::None}};
    room.roomStatus = RoomStatus::Waiting;
    const std::string text = ClusterDirectory::EncodeRoom("abc", "10.0.0.1:7777", 1234, room);
    const auto remote = ClusterDirectory::DecodeRoom("K3F9QZ", text);
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->serverId, "abc");
    EXPECT_EQ(remote->address, "10.0.0.1:7777");
    EXPECT_EQ(remote->hostedAt, 1234);
    EXPECT_EQ(remote->room->matchId, "K3F9QZ");
    EXPECT_EQ(remote->room->roomName, room.roomName) << "the name is last: tabs in it survive";
    ASSERT_EQ(remote->room->roomPlayers.size(), 2u);
    EXPECT_EQ(remote->room->roomPlayers[0].roomPlayerColor, RoomPlayerColor::Red);
    // The test never sets roomAvailability; with two players listed, the decoded room is expected
    // to be Full.
    EXPECT_EQ(remote->room->roomAvailability, RoomAvailability::Full);
    EXPECT_TRUE(remote->room->grids.empty());
}

TEST(ClusterDirectoryTest, MalformedEntriesAreIgnored) {
    // The first two entries have too few fields. The others have all six, with one bad field each:
    // a time that is no number, 7 in the fourth, 9 in the fifth, and an empty first field.
    for (const char* text :
         {"", "abc", "abc\taddr\tnot-a-time\t0\t\tname", "abc\taddr\t1\t7\t\tname",
          "abc\taddr\t1\t0\t9\tname", "\taddr\t1\t0\t\tname"}) {
        EXPECT_FALSE(ClusterDirectory::DecodeRoom("X", text).has_value()) << text;
    }
}

TEST(RedisUrlTest, HostAndPortAreReadFromTheUrl) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    // The scheme and a trailing slash are optional, but a host and a port from 1 to 65535 are
    // required: 70000 does not fit and 0 is refused.
    const Case cases[] = {{"redis://127.0.0.1:6379", true, "127.0.0.1", 6379},
                          {"redis://redis.cluster.local:7000/", true, "redis.cluster.local", 7000},
                          {"10.1.2.3:6380", true, "10.1.2.3", 6380},
                          {"redis://host", false, "", 0},
                          {"redis://host:0", false, "", 0},
                          {"redis://host:70000", false, "", 0},
                          {"redis://:6379", false, "", 0}};
    for (const Case& c : cases) {
        const auto parsed = ParseRedisUrl(c.url);
        // Fatal, because the lines below read the parsed value and must not run on an empty one.
        ASSERT_EQ(parsed.has_value(), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(parsed->first, c.host) << c.url;
        EXPECT_EQ(parsed->second, c.port) << c.url;
    }
}

TEST(RedisLinkTest, WithoutRedisABatchIsAnsweredWithNothing) {
    engine::SetLogOutputEnabled(false);
    RedisLink link("127.0.0.1", 1);  // nothing listens on port 1
    bool answered = false;
    bool empty = false;
    // A batch is a list of commands, each a list of words. Failure arrives as an empty optional,
    // which differs from an empty list of replies.
    link.Run({{"PING"}}, [&](std::optional<std::vector<RedisReply>> replies) {
        answered = true;
        empty = !replies.has_value();
    });
    // Polls up to 200 times with 10 ms between, so a missing answer fails the test after about 2 s
    // instead of hanging it.
    for (int i = 0; i < 200 && !answered; ++i) {
        link.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(empty);
    EXPECT_FALSE(link.Connected());
    // A lower bound, since further failed attempts during the polling may count too.
    EXPECT_GE(link.Errors(), 1u);
    engine::SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace ballfall::server
