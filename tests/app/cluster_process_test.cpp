// End to end: a real redis-server, two headless server processes that share
// it as their directory, and clients and bots over ENet on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "e2e/desktop.h"
#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/player_manager.h"
#include "online/player_template.h"
#include "support/free_port.h"

namespace ballfall {
namespace {

using e2e::ChildProcess;
using e2e::Seconds;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh Redis and two servers from SetUp, and checks what a client of one server
// sees of events on the other. A LobbyClient is a world inside this process that only Until steps;
// the answers it receives land in its codes, calls and listed fields, and the tests wait on
// conditions over those fields. Helpers that send something therefore return before the answer is
// in, and a client left out of a wait stands still for that time. The constant goes to each server
// as its --directory-ttl and also bounds the waits for an entry to expire, so changing it moves
// both together.
constexpr double DirectoryTtl = 2;

// Takes the first of the two paths that exists. An empty result means neither does, which SetUp
// turns into a skip rather than a failure.
std::string RedisServer() {
    for (const char* path : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

// One lobby client in this process, connected to one server.
struct LobbyClient {
    // The callbacks capture this, so the object must stay where it was built. Templates, port and
    // callbacks are all in place before StartClient, so no answer can come in before there is
    // something to record it.
    explicit LobbyClient(std::uint16_t port)
        : world(engine::World::Settings{}),
          net(world.EmplaceService<engine::NetworkManager>(world)) {
        RegisterPlayerTemplate(net);
        RegisterMatchMakerTemplate(net);
        net.port = port;
        LobbyView& lobby = ConnectLobby(world);
        lobby.caughtError = [this](const std::string& code) {
            codes.push_back(code);
            // A server with no room at all answers the list with this code.
            if (code == MatchMaker::NoAvailableRoomFound) {
                listed.clear();
                ++lists;
            }
        };
        lobby.received = [this](std::string_view call) { calls.emplace_back(call); };
        // Each answer replaces the list before it, while lists only grows. That is how an empty
        // list is told from no answer yet.
        lobby.getAllRoomResult = [this](const std::vector<RoomPtr>& rooms) {
            listed.clear();
            for (const RoomPtr& room : rooms) listed.push_back(room->matchId);
            ++lists;
        };
        engine::World::Scope scope(world);
        (void)net.StartClient();
    }
    // The body runs before the members are destroyed, so net, which lives in world as a service,
    // is still there to be stopped.
    ~LobbyClient() {
        engine::World::Scope scope(world);
        net.StopClient();
    }
    void Step() { world.Step(); }
    // Null until this world has a PlayerManager and that manager has its room player. Host and
    // List use the result unchecked, so call them only once Connected has returned true.
    [[nodiscard]] RoomPlayer* Player() {
        engine::World::Scope scope(world);
        PlayerManager* manager = PlayerManager::Singleton();
        return manager ? manager->roomPlayer : nullptr;
    }
    // Only sends the command. The answer comes in during later steps, as an entry in calls when
    // the room is hosted or as a code in codes when it is refused.
    void Host(const std::string& id) {
        engine::World::Scope scope(world);
        Player()->Send(&RoomPlayer::CmdHostRoom, id, std::string("Cluster"));
    }
    void List() {
        engine::World::Scope scope(world);
        Player()->GetAllRooms();
    }
    [[nodiscard]] bool Lists(const std::string& id) const {
        return std::find(listed.begin(), listed.end(), id) != listed.end();
    }

    // Must stay declared before net, whose initialiser creates the network manager inside this
    // world.
    engine::World world;
    engine::NetworkManager& net;
    std::vector<std::string> codes;
    std::vector<std::string> calls;
    std::vector<std::string> listed;
    int lists = 0;
};

class ClusterProcessTest : public ::testing::Test {
protected:
    // Redis accepts connections before the first server starts with its address. StartServer
    // reports only that the process was launched, so the tests still wait for each client with
    // Connected.
    void SetUp() override {
#ifndef BALLFALL_PROGRAM
        GTEST_SKIP() << "the program is not built";
#else
        redisPath = RedisServer();
        if (redisPath.empty())
            GTEST_SKIP() << "redis-server is not installed (scripts/install-deps installs it)";
        engine::SetLogOutputEnabled(false);
        redisPort = test::FreeTcpPort();
        ASSERT_TRUE(StartRedis());
        for (std::size_t s = 0; s < 2; ++s) {
            ports[s] = test::FreeUdpPort();
            ASSERT_TRUE(StartServer(s));
        }
#endif
    }
    // GoogleTest calls this even when SetUp skipped or failed an assertion, so logging comes back
    // on for the tests that follow in the same process.
    void TearDown() override { engine::SetLogOutputEnabled(true); }

    // The Redis port in the name keeps the logs of different fixtures apart: with port 40001,
    // "redis" becomes ballfall_cluster_40001_redis.log in the temporary directory.
    std::string LogPath(const std::string& name) const {
        return ::testing::TempDir() + "ballfall_cluster_" + std::to_string(redisPort) + "_" + name +
               ".log";
    }
    // Also used to bring Redis back in the middle of a test. The port stays the same, so the
    // address the servers were given still holds; with saving and the append-only file turned off,
    // a restarted Redis has none of the earlier entries.
    bool StartRedis() {
        const auto error =
            redis.Start(redisPath,
                        {"--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save", "",
                         "--appendonly", "no"},
                        {.environment = e2e::EnvironmentWith({}), .logPath = LogPath("redis")});
        if (error) return false;
        // Ready when it accepts a connection.
        return Until([&] { return test::TcpAccepts(redisPort); }, 5.0);
    }
    // Uses ports[s], which must be set before. A server restarted through here keeps its port and
    // so its Address; extra arguments go last. The TTL is passed as "2.000000", the way
    // std::to_string writes a double.
    bool StartServer(std::size_t s, const std::vector<std::string>& extra = {}) {
#ifdef BALLFALL_PROGRAM
        const std::string port = std::to_string(ports[s]);
        std::vector<std::string> arguments = {"--headless",
                                              "--port",
                                              port,
                                              "--directory",
                                              "redis://127.0.0.1:" + std::to_string(redisPort),
                                              "--advertise",
                                              "127.0.0.1:" + port,
                                              "--directory-ttl",
                                              std::to_string(DirectoryTtl)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto error = servers[s].Start(
            BALLFALL_PROGRAM, arguments,
            {.environment = e2e::EnvironmentWith({}), .logPath = LogPath("server" + port)});
        return !error.has_value();
#else
        (void)s;
        (void)extra;
        return false;
#endif
    }
    // Steps the clients until `done` holds or `seconds` pass.
    bool Until(const std::function<bool()>& done, double seconds,
               std::vector<LobbyClient*> clients = {}) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        // The clients step before the condition is tested, so it sees what has just arrived. A
        // condition that is never true turns this into a plain wait that keeps the given clients
        // running.
        while (Clock::now() < deadline) {
            for (LobbyClient* client : clients) client->Step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Connected(LobbyClient& client) {
        return Until([&] { return client.Player() != nullptr; }, 10.0, {&client});
    }
    // Asks for the list until it holds (or lacks) `id`; false after `seconds`.
    bool ListUntil(LobbyClient& client, const std::string& id, bool present, double seconds) {
        auto nextAsk = Clock::now();
        return Until(
            [&] {
                // Until comes by about every 5 ms, but a new list is requested only every 200 ms,
                // the first one at once. Every pass still checks the latest answer.
                if (Clock::now() >= nextAsk) {
                    client.List();
                    nextAsk = Clock::now() + std::chrono::milliseconds(200);
                }
                // Without the count, a client that has had no answer yet would pass as lacking the
                // room, since its list starts empty.
                return client.lists > 0 && client.Lists(id) == present;
            },
            seconds, {&client});
    }

    // Hosts `id` and waits for the server's answer.
    bool Hosts(LobbyClient& client, const std::string& id) {
        client.Host(id);
        // Any recorded call ends the wait, so this works for a client whose calls is still empty;
        // the tests host through it once per client.
        return Until([&] { return !client.calls.empty(); }, 5.0, {&client});
    }
    std::string Address(std::size_t s) const { return "127.0.0.1:" + std::to_string(ports[s]); }
#ifdef BALLFALL_BOT
    // Starts a bot that hosts a room `name` on server `s`; false when it cannot start.
    bool StartHostingBot(ChildProcess& bot, std::size_t s, const std::string& name) {
        // Start returns an error or nothing, hence the negation. The name serves both as the
        // room's name and as the name of the bot's log.
        return !bot.Start(BALLFALL_BOT, {"--server", Address(s), "--host", name, "--timeout", "30"},
                          {.environment = e2e::EnvironmentWith({}), .logPath = LogPath(name)})
                    .has_value();
    }
    // Runs a bot that joins the first room server `s` lists; its output, or
    // nothing when it failed.
    std::optional<std::string> RunJoiningBot(std::size_t s) {
        // Blocks until the bot is done. The 40 seconds exceed the bot's own limit of 30, so the
        // bot gets to give up by itself first.
        return e2e::RunCommand(BALLFALL_BOT, {"--server", Address(s), "--join", "--timeout", "30"},
                               e2e::EnvironmentWith({}), Seconds(40.0));
    }
#endif

    std::string redisPath;
    std::uint16_t redisPort = 0;
    std::array<std::uint16_t, 2> ports{};
    ChildProcess redis;
    std::array<ChildProcess, 2> servers;
};

TEST_F(ClusterProcessTest, ARoomHostedOnOneServerIsListedByTheOtherAndABotThereJoinsAndFinishes) {
#if defined(BALLFALL_BOT)
    ChildProcess host;
    ASSERT_TRUE(StartHostingBot(host, 0, "Alpha"));
    LobbyClient watcher(ports[1]);
    ASSERT_TRUE(Connected(watcher));
    ASSERT_TRUE(Until(
        [&] {
            watcher.List();
            // Gives the request 0.2 s of stepping to be answered before the list is read.
            Until([] { return false; }, 0.2, {&watcher});
            return !watcher.listed.empty();
        },
        10.0))
        << "the second server lists the room hosted on the first";
    // The joining bot takes the first room listed, so it starts only after the watcher has seen
    // the hosted room on this same server.
    const auto output = RunJoiningBot(1);
    ASSERT_TRUE(output.has_value()) << "the joining bot failed";
    EXPECT_NE(output->find("bot-games finished 1"), std::string::npos) << *output;
    // The hosting bot must come to its own end too. WEXITSTATUS has a meaning only when WIFEXITED
    // holds, so a bot ended by a signal fails here.
    const std::optional<int> status = host.Wait(Seconds(30.0));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
#else
    GTEST_SKIP() << "the bot is not built";
#endif
}

TEST_F(ClusterProcessTest, AnIdentifierHostedOnOneServerIsRefusedOnTheOther) {
    LobbyClient first(ports[0]);
    LobbyClient second(ports[1]);
    ASSERT_TRUE(Connected(first));
    ASSERT_TRUE(Connected(second));
    // The first server has answered before the second is asked, which settles who owns the
    // identifier.
    ASSERT_TRUE(Hosts(first, "DUPL01"));
    EXPECT_EQ(first.calls.back(), "TargetHostRoom");
    second.Host("DUPL01");
    // Waits on codes rather than through Hosts, because a refusal arrives as a code.
    ASSERT_TRUE(Until([&] { return !second.codes.empty(); }, 5.0, {&second}));
    EXPECT_EQ(second.codes.back(), MatchMaker::DuplicatedMatchId);
}

TEST_F(ClusterProcessTest, AKilledServersRoomsLeaveTheOthersListWithinTheExpiry) {
    LobbyClient host(ports[0]);
    LobbyClient watcher(ports[1]);
    ASSERT_TRUE(Connected(host));
    ASSERT_TRUE(Connected(watcher));
    ASSERT_TRUE(Hosts(host, "GONE01"));
    // The room has to be seen first, or its absence later would prove nothing.
    ASSERT_TRUE(ListUntil(watcher, "GONE01", true, 10.0));
    // SIGKILL cannot be caught, so the server has no chance to withdraw its rooms and only the
    // expiry can remove them.
    ASSERT_EQ(::kill(servers[0].Pid(), SIGKILL), 0);
    const auto killed = Clock::now();
    // The entry expires a TTL after the last heartbeat; the list is read
    // again every second.
    EXPECT_TRUE(ListUntil(watcher, "GONE01", false, DirectoryTtl + 3.0));
    const double took = std::chrono::duration<double>(Clock::now() - killed).count();
    // The limit is 3.5 s: the TTL of 2, up to 1 for the next reading of the list, and half a
    // second to spare. The wait above runs to 5 s, so a late removal is reported with the time it
    // took.
    EXPECT_LE(took, DirectoryTtl + 1.5) << "took " << took << " s";
    EXPECT_TRUE(watcher.Player() != nullptr) << "the other server is not affected";
}

TEST_F(ClusterProcessTest, BothServersCarryOnWhileRedisIsAwayAndShareAgainWhenItReturns) {
    LobbyClient host(ports[0]);
    LobbyClient watcher(ports[1]);
    ASSERT_TRUE(Connected(host));
    ASSERT_TRUE(Connected(watcher));
    // Redis goes before the room is hosted, so the directory cannot have heard of the room yet.
    redis.Stop();
    ASSERT_TRUE(Hosts(host, "ALONE1"));
    EXPECT_EQ(host.calls.back(), "TargetHostRoom") << "the first server hosts alone";
    ASSERT_TRUE(StartRedis());
    // The restarted Redis is empty, so the room can show up on the second server only if the first
    // one announces it after the return.
    EXPECT_TRUE(ListUntil(watcher, "ALONE1", true, 10.0))
        << "the room is shared again once Redis is back";
    EXPECT_TRUE(host.Player() != nullptr);
}

TEST_F(ClusterProcessTest, AFullServerSendsANewcomerToTheOtherServerWhereItPlays) {
#if defined(BALLFALL_BOT)
    servers[0].Stop();
    // Comes back on the same port with room for a single connection, which the occupant takes
    // before any bot is sent there.
    ASSERT_TRUE(StartServer(0, {"--max-connections", "1"}));
    LobbyClient occupant(ports[0]);
    ASSERT_TRUE(Connected(occupant));
    ChildProcess host;
    ASSERT_TRUE(StartHostingBot(host, 1, "Beta"));
    // Give the directory a heartbeat to list both servers.
    Until([] { return false; }, DirectoryTtl, {&occupant});
    // The bot is pointed at the full server while the room was hosted on the other, so a finished
    // game means that it got across.
    const auto output = RunJoiningBot(0);
    ASSERT_TRUE(output.has_value()) << "the bot sent on from the full server failed";
    EXPECT_NE(output->find("bot-games finished 1"), std::string::npos) << *output;
#else
    GTEST_SKIP() << "the bot is not built";
#endif
}

}  // namespace
}  // namespace ballfall
