/*
 * Plays whole games with two clients and one server through the OnlineGame fixture and checks that
 * both sides agree on turns, scores, balls and board. A test builds a game from a text board,
 * starts it with Begin and Ready or with BeginAndStart, then makes drops that hand the turn on
 * until nobody has a ball that can fall. Server state is read directly, client state through
 * CopyOn and the records in ClientScreen. Later groups cover moves and drops the server refuses,
 * and a player who leaves.
 */
#include "online/turn_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "online_game_fixture.h"

namespace ballfall::test {
namespace {

using Result = ClientScreen::Result;

// Column 2 is deep; a ball dropped in column 0 or 1 rests in row 2 and so
// closes that column for the other player's waiting ball.
const std::vector<std::string> SkipBoard = {
    "SSS", "...", "...", "##.", "...",
};

// A portal pair (2,0) -> (5,1) and a rotate cell at (2,1) that turns left.
const std::vector<std::string> PortalBoard = {
    "SS", "..", "O<", "##", "..", ".O",
};
// The order counts as well as the cells, because the fall rules choose the exit by its place in
// this list. With two entries, each portal leads to the other.
const std::vector<Vec2> PortalOrder = {Vec2(2, 0), Vec2(5, 1)};

// The game's objects are gone on the server and on both clients, and no
// client still shows a ball or the selector.
void ExpectGameObjectsGone(OnlineGame& game, const std::vector<engine::NetId>& ids) {
    for (const auto& object : game.objects) EXPECT_TRUE(object.expired()) << "server";
    for (std::size_t c = 0; c < 2; ++c) {
        // Clients are searched by net id, because the server objects that CopyOn would start from
        // no longer exist at this point.
        for (engine::NetId id : ids) {
            EXPECT_EQ(game.h.Client(c).Objects().Find(id), nullptr) << "client " << c;
        }
        EXPECT_FALSE(game.screens[c].ShowsBalls()) << "client " << c;
        EXPECT_FALSE(game.screens[c].ShowsSelector()) << "client " << c;
    }
}

// Must run while the objects are alive, since lock() gives null for one that is gone. Tests take
// the ids early and hand them to ExpectGameObjectsGone after the end.
std::vector<engine::NetId> GameObjectIds(const OnlineGame& game) {
    std::vector<engine::NetId> ids;
    for (const auto& object : game.objects) ids.push_back(object.lock()->GetNetId());
    return ids;
}

// At the end of a game a player's points move from score to previousScore, so score has to read 0
// on the server and in both clients' copies. A missing copy ends this helper through ASSERT_NE,
// but the calling test goes on.
void ExpectFinalScores(OnlineGame& game, std::int32_t first, std::int32_t second) {
    const std::array<std::int32_t, 2> finals{first, second};
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(game.ServerGamePlayer(p).previousScore.Get(), finals[p]) << "server " << p;
        EXPECT_EQ(game.ServerGamePlayer(p).score.Get(), 0) << "server " << p;
        for (std::size_t c = 0; c < 2; ++c) {
            GamePlayer* copy = game.CopyOn(c, &game.ServerGamePlayer(p));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->previousScore.Get(), finals[p]) << "client " << c << " player " << p;
            EXPECT_EQ(copy->score.Get(), 0) << "client " << c << " player " << p;
        }
    }
}

// A row moved down is worth 10 points. Player 0 gets 10 + 10 + 20 = 40 and player 1 gets 30.
// Player 1's balls in columns 0 and 1 are never dropped, because player 0's balls come to rest
// right below them.
TEST(TurnManagerGameTest, WholeGameWithASkippedPlayer) {
    OnlineGame game(SkipBoard);
    game.BeginAndStart();
    const std::vector<engine::NetId> ids = GameObjectIds(game);
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), &game.ServerGamePlayer(0)) << "first member first";

    game.Drop(0, 0);  // rests at (2, 0): 10, closes column 0 for the second player
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), &game.ServerGamePlayer(1));
    // Nobody dropped this ball. It counts as moved because the cell below it, (2, 0), is now
    // taken, while player 0's ball in column 1 still has (2, 1) free.
    EXPECT_TRUE(game.balls[1][0]->isMoved) << "stuck-ball check on the next player";
    EXPECT_FALSE(game.balls[0][1]->isMoved);
    game.Drop(1, 2);  // falls to the bottom: 30
    game.Drop(0, 1);  // rests at (2, 1): 10; the second player has no ball left
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), &game.ServerGamePlayer(0)) << "skipped";
    game.Drop(0, 2);  // rests on the other ball at (3, 2): 20; nobody has a ball left
    game.Round();

    ASSERT_TRUE(game.Finished());
    EXPECT_EQ(game.room->roomStatus, RoomStatus::Finished);
    ExpectFinalScores(game, 40, 30);
    const std::vector<Result> expected{{RoomPlayerColor::Purple, 40, 0},
                                       {RoomPlayerColor::Red, 30, 0}};
    for (std::size_t c = 0; c < 2; ++c) {
        ClientScreen& screen = game.screens[c];
        // Start, three hand-overs, one of them repeated for the skipped player.
        EXPECT_EQ(screen.currentPlayerTexts,
                  (std::vector<std::string>{"Purple", "Red", "Purple", "Purple", "Purple"}))
            << "client " << c;
        // One line is noted with each turn text, holding both scores at that moment. The last drop
        // starts no new turn, so the 20 points that bring player 0 to 40 appear in the results and
        // not here.
        EXPECT_EQ(screen.scoreLines, (std::vector<std::vector<std::int32_t>>{
                                         {0, 0}, {10, 0}, {10, 30}, {20, 30}, {20, 30}}))
            << "client " << c;
        ASSERT_EQ(screen.results.size(), 1u) << "client " << c;
        EXPECT_EQ(screen.results[0], expected) << "client " << c;
        EXPECT_EQ(screen.board->GetGrid(0, 0), nullptr) << "client " << c << ": board reset";
    }
    ExpectGameObjectsGone(game, ids);
}

// Player 0 gets 10 for the step into the portal and nothing for the jump. Player 1 gets 10 for the
// step from (1, 0) to (2, 0) and nothing for being turned aside. Player 0's second ball stays at
// (1, 1), so both end on 10.
TEST(TurnManagerGameTest, WholeGameThroughPortalsAndRotateCells) {
    OnlineGame game(PortalBoard, PortalOrder);
    game.BeginAndStart();
    const std::vector<engine::NetId> ids = GameObjectIds(game);

    game.Drop(0, 0);  // into the portal at (2, 0), out at (5, 1), the bottom row
    for (std::size_t c = 0; c < 2; ++c) {
        PlayerBall* ball = game.CopyOn(c, game.balls[0][0]);
        ASSERT_NE(ball, nullptr);
        EXPECT_EQ(ball->posses.Get(), Vec2(5, 1));
        EXPECT_EQ(ball->size.Get(), Vec3::One());
        ASSERT_NE(ball->View(), nullptr);
        EXPECT_EQ(ParentOf(ball->View()), game.screens[c].Cell(5, 1));
        EXPECT_EQ(ball->View()->GetElement().placement.scale, Vec3::One());
        // The board was sent after the jump: both portals are used up.
        GridSystem& board = *game.screens[c].board;
        EXPECT_FALSE(board.GetGrid(2, 0)->GetIsPortalObject());
        EXPECT_FALSE(board.GetGrid(5, 1)->GetIsPortalObject());
        EXPECT_EQ(board.GetGrid(2, 1)->GetRotate(), Rotates::Left);
    }
    EXPECT_TRUE(game.room->portalPositions.empty());

    game.Drop(1, 1);  // turned aside to (1, 0), the cell flips, then rests at (2, 0)
    EXPECT_EQ(game.balls[1][1]->posses.Get(), Vec2(2, 0));
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(game.screens[c].board->GetGrid(2, 1)->GetRotate(), Rotates::Right) << "flipped";
    }

    game.Drop(0, 1);  // a right turn off the last column: rests where it is
    const GridArray board = GridUtils::ToGridDimension(game.room->grids, 2, 6);
    EXPECT_TRUE(board(1, 1).playerIsHere);
    EXPECT_EQ(board(2, 1).rotate, Rotates::Right) << "a refused turn leaves the cell";
    game.Round();

    // The second player's last ball is closed in: nobody has a ball left.
    ASSERT_TRUE(game.Finished());
    // The ball still waiting at (1, 0) has player 1's other ball right below it at (2, 0), so it
    // can't fall and adds no points.
    ExpectFinalScores(game, 10, 10);
    ExpectGameObjectsGone(game, ids);
}

// Goes through the start with single Ready calls instead of BeginAndStart, to look at the moment
// between the two reports. After the first one there is still no turn player and no turn text.
TEST(TurnManagerGameTest, GameStartPlacesEverythingAndShowsTheTurnPlayersBalls) {
    OnlineGame game(OpenBoard);
    game.Begin();
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_FALSE(game.screens[c].ShowsBalls()) << "not placed before start";
    }
    game.Ready(0);
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), nullptr) << "waits for every player";
    EXPECT_TRUE(game.screens[0].currentPlayerTexts.empty());
    game.Ready(1, false);  // a report marks the sender ready whatever it says
    game.Round();

    EXPECT_EQ(game.selector->posses.Get(), Vec2(0, 0));
    for (std::size_t c = 0; c < 2; ++c) {
        ClientScreen& screen = game.screens[c];
        PlayerBallSelector* selector = game.CopyOn(c, game.selector);
        ASSERT_NE(selector, nullptr);
        ASSERT_NE(selector->View(), nullptr);
        EXPECT_EQ(ParentOf(selector->View()), screen.Cell(0, 0));
        EXPECT_EQ(selector->View()->selectorImage->color, Tints[0]);
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t j = 0; j < 3; ++j) {
                PlayerBall* ball = game.CopyOn(c, game.balls[p][j]);
                ASSERT_NE(ball, nullptr);
                ASSERT_NE(ball->View(), nullptr);
                // Both players' balls wait in the same cells of row 1, one in each column. Showing
                // just the turn player's balls keeps the two sets from covering each other.
                EXPECT_EQ(ParentOf(ball->View()), screen.Cell(1, static_cast<std::int32_t>(j)));
                EXPECT_EQ(Shown(*ball->View()), p == 0) << "the turn player's only";
                EXPECT_EQ(ball->View()->scoreText->text, "0");
            }
        }
        EXPECT_EQ(screen.currentPlayerTexts, std::vector<std::string>{"Purple"});
    }
}

// Every ball's activeStatus, as a spawn on the server carries it and on both
// clients, says whether it is player `turn`'s; the waiting balls each client
// shows are that player's.
void ExpectTurnBalls(OnlineGame& game, std::size_t turn, const std::string& when) {
    SCOPED_TRACE(when);
    for (std::size_t p = 0; p < 2; ++p) {
        for (PlayerBall* ball : game.balls[p]) {
            {
                engine::World::Scope scope(game.h.server->world);
                EXPECT_EQ(ball->ActiveInFullState(), p == turn) << "server, player " << p;
            }
            for (std::size_t c = 0; c < 2; ++c) {
                PlayerBall* copy = game.CopyOn(c, ball);
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(copy->activeStatus.Get(), p == turn) << "client " << c << " player " << p;
                // A ball that has left the waiting row stays shown in both players' turns, so
                // visibility is checked for waiting balls alone. The activeStatus check above
                // covers the fallen ones too.
                if (copy->posses->x == TurnManager::WaitingRow && copy->View() != nullptr) {
                    EXPECT_EQ(Shown(*copy->View()), p == turn) << "client " << c << " player " << p;
                }
            }
        }
    }
}

// The States the server sent to balls `ballIds` whose mask has activeStatus (4).
std::size_t ActiveStatusDeltas(const OnlineGame& game, const std::vector<engine::NetId>& ballIds) {
    std::size_t count = 0;
    for (const auto& m : game.h.packets.Messages()) {
        // length 4, kind 1, net id 4, entries 1, component 1, mask 8
        if (m.toServer || m.Kind() != engine::MessageKind::State || m.bytes.size() < 19) continue;
        engine::NetId id = 0;
        std::uint64_t mask = 0;
        // The fields needn't be aligned inside the packet, so they are copied out with memcpy. The
        // net id starts at 4 + 1 = 5 and the mask at 5 + 4 + 1 + 1 = 11, so 19 bytes is the least
        // a message needs to be read this far.
        std::memcpy(&id, m.bytes.data() + 5, sizeof id);
        std::memcpy(&mask, m.bytes.data() + 11, sizeof mask);
        const bool ball = std::find(ballIds.begin(), ballIds.end(), id) != ballIds.end();
        if (ball && m.bytes[10] == 0 && (mask & 4u) != 0) ++count;
    }
    return count;
}

// Clients have to learn activeStatus from the turn change, without a message for each ball at a
// hand-over. The count of such messages must stay 0 through the start, a skipped player, a late
// ready report and the end, while ExpectTurnBalls shows that the copies are still right.
TEST(TurnManagerGameTest, TheTurnChangeSaysWhoseBallsAreActiveWithoutTheirDeltas) {
    OnlineGame game(SkipBoard);
    // Recording has to be on before the start, or the messages sent during set-up would be missing
    // from the count.
    game.h.packets.recording = true;
    game.BeginAndStart();
    std::vector<engine::NetId> ballIds;
    for (const auto& balls : game.balls)
        for (const PlayerBall* ball : balls) ballIds.push_back(ball->Object().GetNetId());
    ExpectTurnBalls(game, 0, "the start");
    game.Drop(0, 0);
    ExpectTurnBalls(game, 1, "the first hand-over");
    game.Drop(1, 2);
    ExpectTurnBalls(game, 0, "the second hand-over");
    game.Drop(0, 1);  // the second player has no ball left: skipped, TurnChange twice
    ExpectTurnBalls(game, 0, "the skipped player's turn");
    // A ready report after the start changes nothing.
    {
        engine::World::Scope scope(game.h.clients[1]->world);
        game.LocalPlayer(1).SetPlayerStatus(true);
    }
    game.Round();
    ExpectTurnBalls(game, 0, "a late ready report");
    EXPECT_EQ(ActiveStatusDeltas(game, ballIds), 0u);
    game.Drop(0, 2);
    ASSERT_TRUE(game.Finished());
    EXPECT_EQ(ActiveStatusDeltas(game, ballIds), 0u);
}

TEST(TurnManagerGameTest, TheSelectorAndBallsFollowTheTurn) {
    OnlineGame game(OpenBoard);
    game.BeginAndStart();
    game.Drop(0, 1);
    for (std::size_t c = 0; c < 2; ++c) {
        PlayerBallSelector* selector = game.CopyOn(c, game.selector);
        EXPECT_EQ(selector->View()->selectorImage->color, Tints[3])
            << "tinted for the second player";
        EXPECT_EQ(game.screens[c].currentPlayerTexts.back(), "Red");
        for (std::size_t j = 0; j < 3; ++j) {
            PlayerBall* first = game.CopyOn(c, game.balls[0][j]);
            PlayerBall* second = game.CopyOn(c, game.balls[1][j]);
            // The fallen ball stays shown; the other waiting ones swap.
            EXPECT_EQ(Shown(*first->View()), j == 1);
            EXPECT_TRUE(Shown(*second->View()));
        }
        PlayerBall* fallen = game.CopyOn(c, game.balls[0][1]);
        EXPECT_EQ(ParentOf(fallen->View()), game.screens[c].Cell(3, 1));
        EXPECT_EQ(fallen->View()->scoreText->text, "20");
    }
}

// ---- refusals -------------------------------------------------------------------

struct MoveCase {
    const char* name;
    std::size_t sender;
    std::int32_t row;
    std::int32_t column;
    // Where the selector has to be afterwards, on the server and on both clients. A refused move
    // leaves it at its starting cell (0, 0).
    Vec2 expected;
};

// A move is taken when it comes from the turn player, names row 0 and names a column from 0 to 2.
// Each refused case breaks exactly one of these conditions, so a failure points to the one that
// was missed.
TEST(TurnManagerRefusalTest, SelectorMoves) {
    const MoveCase cases[] = {
        {"not the turn player", 1, 0, 1, Vec2(0, 0)},
        {"column -1", 0, 0, -1, Vec2(0, 0)},
        {"column width", 0, 0, 3, Vec2(0, 0)},
        {"a move", 0, 0, 2, Vec2(0, 2)},
        {"a row below the selector row", 0, 4, 1, Vec2(0, 0)},
        {"a row above the board", 0, -3, 2, Vec2(0, 0)},
        {"a row far below the board", 0, 100, 2, Vec2(0, 0)},
    };
    for (const MoveCase& c : cases) {
        OnlineGame game(OpenBoard);
        game.BeginAndStart();
        game.LocalPlayer(c.sender).MoveSelector(c.row, c.column);
        game.Round();
        EXPECT_EQ(game.selector->posses.Get(), c.expected) << c.name;
        for (std::size_t s = 0; s < 2; ++s) {
            EXPECT_EQ(game.CopyOn(s, game.selector)->posses.Get(), c.expected) << c.name;
        }
    }
}

// A drop is refused when the sender isn't the turn player, when a ball is already falling, and
// when the turn player's ball in the selected column has fallen before. A refused drop marks no
// further ball as moved and doesn't pass the turn.
TEST(TurnManagerRefusalTest, DropsThatChangeNothing) {
    OnlineGame game(OpenBoard);
    game.BeginAndStart();

    game.LocalPlayer(1).FallBall();  // not the turn player
    game.Round();
    for (std::size_t p = 0; p < 2; ++p) {
        for (PlayerBall* ball : game.balls[p]) EXPECT_FALSE(ball->isMoved) << "not the turn player";
    }

    game.LocalPlayer(0).FallBall();  // column 0 starts to fall
    game.Round();
    ASSERT_EQ(game.turnManager->turnPlayers[0]->moveStatus, TurnManager::MoveStatus::Moving);
    game.LocalPlayer(0).MoveSelector(0, 2);  // moves are taken during a fall
    game.LocalPlayer(0).FallBall();          // a drop is not
    game.Round();
    EXPECT_EQ(game.selector->posses.Get(), Vec2(0, 2));
    EXPECT_FALSE(game.balls[0][2]->isMoved) << "a ball is falling";
    game.RunUntil([&] { return game.Settled(); });
    game.Round();

    game.Drop(1, 1);
    ASSERT_EQ(game.turnManager->GetTurnPlayer(), &game.ServerGamePlayer(0));
    game.Drop(0, 0);  // its ball already fell
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), &game.ServerGamePlayer(0)) << "turn stays";
    EXPECT_EQ(game.balls[0][0]->posses.Get(), Vec2(3, 0));
}

// ---- departures ---------------------------------------------------------------

struct DepartureCase {
    const char* name;
    // When true, both players are ready and player 0's ball is falling as player 1 goes. When
    // false, player 1 goes before its own ready report, so no turn has begun.
    bool duringPlay;
    bool connectionLost;
};

// Player 1 goes in each case and player 0 stays. The game ends early, player 0's result is
// LeftGameScore, here 1500, in place of any points from the fall, and the results list player 0
// alone.
TEST(TurnManagerDepartureTest, ALeavingPlayerEndsTheGame) {
    const DepartureCase cases[] = {
        {"leaves while others get ready", false, false},
        {"connection lost while others get ready", false, true},
        {"leaves during a fall", true, false},
        {"connection lost during a fall", true, true},
    };
    for (const DepartureCase& c : cases) {
        OnlineGame game(OpenBoard);
        game.Begin();
        const std::vector<engine::NetId> ids = GameObjectIds(game);
        game.Ready(0);
        if (c.duringPlay) {
            game.Ready(1);
            game.Round();
            game.LocalPlayer(0).FallBall();
            game.Round();
            game.Round();
            ASSERT_EQ(game.turnManager->turnPlayers[0]->moveStatus, TurnManager::MoveStatus::Moving)
                << c.name;
        }
        const std::size_t textsBefore = game.screens[0].currentPlayerTexts.size();
        if (c.connectionLost) {
            game.h.network.Vanish(2);
        } else {
            engine::World::Scope scope(game.h.server->world);
            game.turnManager->RemovePlayer(&game.ServerGamePlayer(1));
        }
        game.Round();
        game.Round();

        ASSERT_TRUE(game.Finished()) << c.name;
        EXPECT_EQ(game.room->roomStatus, RoomStatus::Finished) << c.name;
        EXPECT_EQ(game.ServerGamePlayer(0).previousScore.Get(), TurnManager::LeftGameScore);
        EXPECT_EQ(game.ServerGamePlayer(0).score.Get(), 0) << c.name;
        ClientScreen& stayer = game.screens[0];
        ASSERT_EQ(stayer.results.size(), 1u) << c.name;
        EXPECT_EQ(stayer.results[0], (std::vector<Result>{{RoomPlayerColor::Purple, 1500, 0}}))
            << c.name << ": only the remaining player";
        EXPECT_EQ(stayer.currentPlayerTexts.size(), textsBefore) << c.name << ": no new turn";
        EXPECT_TRUE(game.screens[1].results.empty()) << c.name;
        for (const auto& object : game.objects) EXPECT_TRUE(object.expired()) << c.name;
        for (engine::NetId id : ids) EXPECT_EQ(game.h.Client(0).Objects().Find(id), nullptr);
        EXPECT_FALSE(stayer.ShowsBalls()) << c.name;
    }
}

TEST(TurnManagerGameTest, ASecondGameShowsOnAFreshBoard) {
    // One ball each: the first drop closes the only column, and the game ends.
    OnlineGame game({"S", ".", "."});
    game.BeginAndStart();
    game.Drop(0, 0);
    game.Round();
    ASSERT_TRUE(game.Finished());
    // Player 0's ball moves one row to (2, 0), which gives 10. Player 1's ball waits right above
    // it and can't fall, hence 0.
    ExpectFinalScores(game, 10, 0);

    game.BeginAndStart();
    ASSERT_FALSE(game.Finished());
    for (std::size_t c = 0; c < 2; ++c) {
        engine::World::Scope scope(game.h.clients[c]->world);
        // The singleton belongs to the current world, hence the scope. It has to be the second
        // game's selector and not one left over from the first.
        EXPECT_EQ(PlayerBallSelector::Singleton(), game.CopyOn(c, game.selector));
        PlayerBall* ball = game.CopyOn(c, game.balls[0][0]);
        ASSERT_NE(ball->View(), nullptr);
        EXPECT_EQ(ParentOf(ball->View()), game.screens[c].Cell(1, 0));
        EXPECT_TRUE(Shown(*ball->View()));
        EXPECT_EQ(game.screens[c].currentPlayerTexts.back(), "Purple");
    }
    EXPECT_EQ(game.ServerGamePlayer(0).score.Get(), 0);
}

TEST(TurnManagerTest, ScoresListAndSetUpRecords) {
    OnlineGame game(OpenBoard);
    game.Begin();
    engine::World::Scope scope(game.h.server->world);
    EXPECT_EQ(game.turnManager->GetPlayerScores(),
              (std::vector<GamePlayer*>{&game.ServerGamePlayer(0), &game.ServerGamePlayer(1)}));
    ASSERT_EQ(game.turnManager->turnPlayers.size(), 2u);
    ASSERT_EQ(game.turnManager->turnPlayers[1]->playerBalls.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(game.turnManager->turnPlayers[1]->playerBalls[j].Get(), game.balls[1][j]);
    }
    EXPECT_FALSE(game.turnManager->turnPlayers[1]->isReady);
    // Balls for a game player without a record change nothing.
    game.turnManager->SetPlayerBalls(nullptr, {});
    EXPECT_EQ(game.turnManager->turnPlayers[0]->playerBalls.size(), 3u);
}

// A late ready report must not set the game up again. That would put the falling ball back in row
// 1 or clear its isMoved mark, so these are checked after the reports, along with the turn player.
TEST(TurnManagerTest, AReadyReportAfterTheStartChangesNothing) {
    OnlineGame game(OpenBoard);
    game.BeginAndStart();
    {
        engine::World::Scope scope(game.h.clients[0]->world);
        game.LocalPlayer(0).FallBall();
    }
    // Where the server's fall has the ball (its field settles when it rests).
    auto fallRow = [&] {
        // Falling() gives null when no ball is falling. The -1 lies below the board's row numbers,
        // so the comparisons further down fail in that case instead of passing by chance.
        const RunningFall* fall = game.turnManager->Falling();
        return fall != nullptr ? fall->moving.posses.x : -1.0f;
    };
    // Waits up to 30 rounds for the ball to leave row 1. While it is still in the waiting row,
    // nothing could show whether a report had put it back there.
    for (int i = 0; i < 30 && fallRow() <= 1.0f; ++i) game.Round();
    const float falling = fallRow();
    ASSERT_GT(falling, 1.0f);
    game.LocalPlayer(0).SetPlayerStatus(true);
    game.LocalPlayer(1).SetPlayerStatus(true);
    game.Round();
    EXPECT_EQ(game.turnManager->GetTurnPlayer(), &game.ServerGamePlayer(0));
    EXPECT_GE(fallRow(), falling) << "not put back into the waiting row";
    EXPECT_TRUE(game.balls[0][0]->isMoved);
    game.RunUntil([&] { return game.Settled(); });
    EXPECT_EQ(game.balls[0][0]->posses.Get(), Vec2(3, 0)) << "the fall went on to the bottom";
}

}  // namespace
}  // namespace ballfall::test
