/*
 * Checks how a game player's remote calls behave at the edges of a game: delivered to the wrong
 * side, sent before a game exists, before the first turn, after the end and in the middle of a
 * fall. Most tests drive the in-memory OnlineGame fixture through its order of Begin, Ready for
 * both clients and Round, and stop at the stage they need. Commands go out from a client's own
 * player, rounds carry them to the server, and the answers are read from what the ClientScreen
 * hooks recorded. The last test needs no game and pins the signatures, ids and template hashes
 * used on the wire.
 */
#include "online/game_player.h"

#include <gtest/gtest.h>

#include "online_game_fixture.h"

namespace ballfall::test {
namespace {

// Each call, delivered to the side it is not meant for, is logged with its
// text and not run.
TEST(GamePlayerTest, EveryCallRunsOnlyOnItsOwnSide) {
    using engine::testing::WrongSideCall;
    const WrongSideCall commands[] = {
        {"CmdSetCurrentPlayerText", "Command CmdSetCurrentPlayerText called on client."},
        {"CmdSetPlayerScoresText", "Command CmdSetPlayerScoresText called on client."},
        {"CmdSetPlayerColor", "Command CmdSetPlayerColor called on client."},
        {"CmdMoveSelector", "Command CmdMoveSelector called on client."},
        {"CmdSetPlayerStatus", "Command CmdSetPlayerStatus called on client."},
        {"CmdFallBall", "Command CmdFallBall called on client."},
    };
    const WrongSideCall targets[] = {
        {"TurnChange", "TargetRPC TurnChange called on server."},
        {"TargetUpdateCurrentPlayerText",
         "TargetRPC TargetUpdateCurrentPlayerText called on server."},
        {"TargetSetPlayerScoresText", "TargetRPC TargetSetPlayerScoresText called on server."},
        {"TargetSetPlayerColor", "TargetRPC TargetSetPlayerColor called on server."},
        {"SyncGrids", "TargetRPC SyncGrids called on server."},
        {"GameFinish", "TargetRPC GameFinish called on server."},
        {"TargetBallFall", "TargetRPC TargetBallFall called on server."},
    };
    OnlineGame game(OpenBoard);
    game.BeginAndStart();
    const GamePlayer& player = game.ServerGamePlayer(0);
    engine::testing::ExpectWrongSideCallsLogged(game.h, player, commands, targets);
    // Once the game has started the selector stands at (0, 0); before the first turn it is at (-1,
    // -1).
    EXPECT_EQ(game.selector->posses.Get(), Vec2(0, 0)) << "nothing was executed";
    // The gameFinish hook fills results, so an empty list shows that GameFinish did not run on
    // client 0.
    EXPECT_TRUE(game.screens[0].results.empty());
}

// The six commands, sent by a client's own game player.
const std::pair<const char*, void (*)(GamePlayer&)> Commands[] = {
    {"SetPlayerColor", [](GamePlayer& p) { p.Send(&GamePlayer::CmdSetPlayerColor); }},
    {"SetCurrentPlayerText", [](GamePlayer& p) { p.Send(&GamePlayer::CmdSetCurrentPlayerText); }},
    {"SetPlayerScoresText", [](GamePlayer& p) { p.Send(&GamePlayer::CmdSetPlayerScoresText); }},
    {"MoveSelector", [](GamePlayer& p) { p.MoveSelector(0, 1); }},
    {"SetPlayerStatus", [](GamePlayer& p) { p.SetPlayerStatus(true); }},
    {"FallBall", [](GamePlayer& p) { p.FallBall(); }},
};

// Sends every command from both clients and lets the server handle them.
void SendEveryCommand(OnlineGame& game) {
    for (std::size_t c = 0; c < 2; ++c) {
        // The client's world must be current while its player sends, so the scope is opened anew
        // for each client.
        engine::World::Scope scope(game.h.clients[c]->world);
        for (const auto& [name, send] : Commands) send(game.LocalPlayer(c));
    }
    // The first round carries the commands over; the second leaves time for a late answer to show
    // before the caller looks.
    game.Round();
    game.Round();
}

// True while neither client has received a turn text or a score line. Colour answers are not
// recorded by the screens, so they don't count here.
bool NothingAnswered(const OnlineGame& game) {
    for (const ClientScreen& screen : game.screens) {
        if (!screen.currentPlayerTexts.empty() || !screen.scoreLines.empty()) return false;
    }
    return true;
}

// Begin is not called, so the players are connected but no turn manager, selector or balls have
// been spawned.
TEST(GamePlayerTest, CommandsWithoutAGameDoNothing) {
    OnlineGame game(OpenBoard);
    SendEveryCommand(game);
    EXPECT_TRUE(NothingAnswered(game));
}

TEST(GamePlayerTest, QuestionsBeforeTheFirstTurnGetNoAnswer) {
    OnlineGame game(OpenBoard);
    // Begin without Ready spawns the game but leaves it waiting for the clients, so there is no
    // turn player yet.
    game.Begin();
    for (std::size_t c = 0; c < 2; ++c) {
        engine::World::Scope scope(game.h.clients[c]->world);
        // The first four entries are the three questions and the selector move. SetPlayerStatus
        // and FallBall are left out, because reporting ready belongs to starting the game. The
        // bound depends on the order of Commands.
        for (std::size_t i = 0; i < 4; ++i) Commands[i].second(game.LocalPlayer(c));
    }
    game.Round();
    game.Round();
    EXPECT_TRUE(NothingAnswered(game));
    EXPECT_EQ(game.selector->posses.Get(), Vec2(-1, -1));
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), nullptr);
}

TEST(GamePlayerTest, CommandsAfterTheGameDoNothing) {
    OnlineGame game(OpenBoard);
    game.BeginAndStart();
    {
        // The handlers are called directly instead of through Send, so they run at once in the
        // server's world, right after the removal has ended the game.
        engine::World::Scope scope(game.h.server->world);
        game.turnManager->RemovePlayer(&game.ServerGamePlayer(1));
        // Commands handled in the same step as the end, before the destroys.
        GamePlayer& player = game.ServerGamePlayer(0);
        player.CmdFallBall();
        player.CmdSetPlayerColor();
        player.CmdMoveSelector(0, 2);
        player.CmdSetPlayerStatus(true);
    }
    game.Round();
    // Finished looks at a weak pointer, so it can be asked after the turn manager is destroyed;
    // the raw game.turnManager must not be used from here on.
    ASSERT_TRUE(game.Finished());
    // The start of the game already brought texts, so the test compares counts instead of
    // expecting an empty list.
    const std::size_t texts = game.screens[0].currentPlayerTexts.size();
    SendEveryCommand(game);
    EXPECT_EQ(game.screens[0].currentPlayerTexts.size(), texts);
    EXPECT_EQ(game.ServerGamePlayer(0).turnManager.Get(), nullptr) << "its game is gone";
}

TEST(GamePlayerTest, EveryQuestionIsAnsweredWithTheGameAsItIsThen) {
    OnlineGame game(OpenBoard);
    game.BeginAndStart();
    // The second client asks while the first player's ball falls.
    game.LocalPlayer(0).FallBall();
    // A round is 0.02 s, so these three and the one after the questions make 0.08 s, less than the
    // 0.1 s of a single move. The ball is still falling when the server answers; more rounds here
    // could let it rest.
    game.Round();
    game.Round();
    game.Round();
    {
        engine::World::Scope scope(game.h.clients[1]->world);
        game.LocalPlayer(1).Send(&GamePlayer::CmdSetPlayerScoresText);
        game.LocalPlayer(1).Send(&GamePlayer::CmdSetCurrentPlayerText);
    }
    game.Round();
    ClientScreen& screen = game.screens[1];
    // The first line came with the start of the turn and the second is the answer, hence index 1
    // below. Client 0 keeps just its first line.
    ASSERT_EQ(screen.scoreLines.size(), 2u);
    // A fall's points reach the players' scores when the ball rests.
    EXPECT_EQ(screen.scoreLines[1][0], 0) << "the score as it stands before the fall";
    // Purple is the fixture's default colour for the first player, whose turn lasts until the ball
    // rests.
    EXPECT_EQ(screen.currentPlayerTexts.back(), "Purple");
    EXPECT_TRUE(game.screens[0].scoreLines.size() == 1u) << "answered to the sender alone";
}

TEST(GamePlayerTest, ABoardFromTheServerIsTakenOnlyWhole) {
    OnlineGame game(OpenBoard);
    game.BeginAndStart();
    // Every cell an obstacle, so that a board that is taken shows at (2, 0).
    // (A board with a cell missing does not get this far: a cell that
    // arrives absent refuses its message, GridInfoBytesTest.)
    TextBoard board = MakeBoard({"###", "###", "###", "###"});
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        GridList grids;
        bool taken;
    };
    // The board has 3 x 4 = 12 cells. 3 x 5 asks for 15 and 2 x 4 for 8, so both counts disagree.
    // -3 x -4 is 12 again, so a check of the product alone would accept it. The whole board must
    // stay last: once taken, its obstacle at (2, 0) would remain and fail any refused case after
    // it.
    const Case cases[] = {
        {"too few cells", 3, 5, board.grids, false},
        {"too many cells", 2, 4, board.grids, false},
        {"negative", -3, -4, board.grids, false},
        {"whole", 3, 4, board.grids, true},
    };
    // SyncGrids is called directly on the client's player, without a message, so client 0's world
    // has to be current.
    engine::World::Scope scope(game.h.clients[0]->world);
    for (const Case& c : cases) {
        game.LocalPlayer(0).SyncGrids(c.width, c.height, c.grids);
        EXPECT_EQ(game.screens[0].board->GetGrid(2, 0)->GetIsObstacle(), c.taken) << c.name;
    }
}

// The wire ids that both ends derive from the call table (docs/PROTOCOL.md).
TEST(GamePlayerTest, CallSignaturesAndIds) {
    // Listed in the order of the call table, since the loop below compares by index. A changed
    // name or parameter type changes the signature and shows up here.
    const std::pair<const char*, std::uint32_t> expected[] = {
        {"GamePlayer.CmdSetCurrentPlayerText()", 0x24f6229c},
        {"GamePlayer.CmdSetPlayerScoresText()", 0x5ad2efbe},
        {"GamePlayer.CmdSetPlayerColor()", 0xfc17b31b},
        {"GamePlayer.CmdMoveSelector(int32,int32)", 0x4557b32b},
        {"GamePlayer.CmdSetPlayerStatus(bool)", 0x12462d1c},
        {"GamePlayer.CmdFallBall()", 0x0303c24b},
        {"GamePlayer.TurnChange(int32,list<ref<GamePlayer>>)", 0x3575d612},
        {"GamePlayer.TargetUpdateCurrentPlayerText(text)", 0x860fc34d},
        {"GamePlayer.TargetSetPlayerScoresText(list<ref<GamePlayer>>)", 0x6008bfad},
        {"GamePlayer.TargetSetPlayerColor(int32)", 0xe8134e1c},
        {"GamePlayer.SyncGrids(int32,int32,list<GridInfo>)", 0xf8a9ecf5},
        {"GamePlayer.GameFinish(list<ref<GamePlayer>>)", 0x5abda860},
        {"GamePlayer.TargetTurnClock(int32,bool)", 0x081c5f53},
        {"GamePlayer.TargetRivalAway(int32)", 0x42945194},
        {"GamePlayer.TargetBallFall(ref<PlayerBall>,float,list<FallMove>)", 0xf1c504ed},
    };
    // A bare player, with no world or connection, is enough to read the call table.
    GamePlayer player;
    const auto& calls = player.RemoteCalls()->Calls();
    // Stops the test on a different count, so that the loop cannot read past the end of expected.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].signature, expected[i].first);
        EXPECT_EQ(calls[i].id, expected[i].second) << expected[i].first;
        // The six commands come first in the table and the target calls follow; a command added
        // elsewhere would break this split.
        EXPECT_EQ(calls[i].kind, i < 6 ? engine::CallKind::Command : engine::CallKind::Target);
    }
    // Templates are identified by a hash of their name, so renaming one changes its id.
    const std::pair<std::string, std::uint32_t> templates[] = {
        {std::string(TurnManagerTemplateName), 0xc3a67581},
        {std::string(BallSelectorTemplateName), 0xc896ad1c},
        {PlayerBallTemplateName(RoomPlayerColor::Purple), 0xbf1ec5c3},
        {PlayerBallTemplateName(RoomPlayerColor::Yellow), 0xf372741d},
        {PlayerBallTemplateName(RoomPlayerColor::Blue), 0x4ecf1201},
        {PlayerBallTemplateName(RoomPlayerColor::Red), 0x13a79e70},
    };
    for (const auto& [name, id] : templates) EXPECT_EQ(engine::StableHash(name), id) << name;
}

}  // namespace
}  // namespace ballfall::test
