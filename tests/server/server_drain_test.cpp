/*
 * Tests how a ServerDrain brings a server to its stop: Begin closes it to new connections and
 * rooms, then repeated Ticks wait for running games or the deadline, tell the players, and return
 * true once the notice has had its grace. Time comes from the lobby server's clock, which the
 * tests move by Round or Advance before they call Tick again.
 */
#include "server/server_drain.h"

#include <gtest/gtest.h>

#include "../matchmaking/lobby_fixture.h"

namespace ballfall::test {
namespace {

class ServerDrainTest : public ::testing::Test {
protected:
    static constexpr double DrainSeconds = 30;

    engine::Micros Now() const { return lobby.h.server->clock.Now(); }
    // Rounds until the drain lets the loop stop; the rounds it took, or -1.
    int RoundsUntilDone(int most) {
        for (int i = 0; i < most; ++i) {
            lobby.h.Round();
            if (drain.Tick(Now())) return i + 1;
        }
        return -1;
    }
    bool ToldToAll() {
        return lobby.ClientLogged(0, MatchMaker::ServerShuttingDown) &&
               lobby.ClientLogged(1, MatchMaker::ServerShuttingDown);
    }

    // Declared before `drain`, whose constructor takes the lobby's server and match maker;
    // destruction runs the other way round.
    Lobby lobby;
    server::ServerDrain drain{lobby.h.Server(), lobby.maker, DrainSeconds};
};

TEST_F(ServerDrainTest, WithoutRunningGamesThePlayersAreToldAndTheLoopStopsSoonAfter) {
    lobby.Host(0);
    drain.Begin(Now());
    EXPECT_TRUE(drain.Draining());
    EXPECT_FALSE(lobby.h.Server().AcceptingConnections());
    EXPECT_FALSE(lobby.maker->acceptingRooms);
    EXPECT_FALSE(drain.Tick(Now()));
    lobby.h.Round();
    EXPECT_TRUE(ToldToAll());
    // The notice gets its moment to leave before the connections close.
    const int rounds = RoundsUntilDone(100);
    // A round counts as 20'000 us of clock time. The Round above has already used up one of them,
    // so one fewer may be left here.
    const int graceRounds = static_cast<int>(server::ServerDrain::NoticeGrace / 20'000);
    EXPECT_GE(rounds, graceRounds - 1);
    EXPECT_LE(rounds, graceRounds + 1);
}

TEST_F(ServerDrainTest, ARunningGameFinishesBeforeThePlayersAreTold) {
    lobby.FullRoom();
    lobby.Begin(0);
    lobby.h.Settle();
    drain.Begin(Now());
    EXPECT_FALSE(drain.Tick(Now()));
    ASSERT_TRUE(lobby.PlayToTheEnd());
    // The game is over, but no Tick has run since, and it takes a Tick to send the notice.
    EXPECT_FALSE(ToldToAll());
    EXPECT_EQ(lobby.screens[0].results.size(), 1u) << "the game ended with its result";
    EXPECT_GT(RoundsUntilDone(100), 0);
    EXPECT_TRUE(ToldToAll());
}

TEST_F(ServerDrainTest, AtTheDeadlineAGameStillRunningIsCutAndThePlayersAreTold) {
    lobby.FullRoom();
    lobby.Begin(0);
    lobby.h.Settle();
    drain.Begin(Now());
    lobby.h.server->clock.Advance(DrainSeconds - 1);
    EXPECT_FALSE(drain.Tick(Now()));
    lobby.h.server->clock.Advance(1);
    EXPECT_FALSE(drain.Tick(Now()));
    lobby.h.Round();
    EXPECT_TRUE(ToldToAll());
    // The game still counts as running: past the deadline the drain no longer waits for it.
    EXPECT_EQ(lobby.maker->RunningGames(), 1u);
    EXPECT_GT(RoundsUntilDone(100), 0);
}

TEST_F(ServerDrainTest, ASecondBeginKeepsTheFirstDeadline) {
    lobby.FullRoom();
    lobby.Begin(0);
    lobby.h.Settle();
    drain.Begin(Now());
    lobby.h.server->clock.Advance(DrainSeconds);
    // If this call restarted the deadline, it would lie 30 s further on, and the Tick below would
    // tell nobody yet.
    drain.Begin(Now());
    EXPECT_FALSE(drain.Tick(Now()));
    lobby.h.Round();
    EXPECT_TRUE(ToldToAll());
}

}  // namespace
}  // namespace ballfall::test
