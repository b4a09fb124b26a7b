#pragma once

// The game that docs/PROTOCOL.md walks through, played by two client worlds
// against a server world over the in-memory transport, with every packet
// recorded at the server's transport.
//
// The server starts with its match maker; client A (connection 1) connects,
// then client B (connection 2). A hosts "Fun", B lists the rooms and joins,
// A picks Purple and begins too early (refused: B has no colour), B picks
// Red, A begins. Both build their boards and report ready; A asks the three
// questions about the turn once (a turn change brings their answers). The room's board
// is swapped for WalkthroughBoard before the begin so that the game is four
// drops long: A drops column 0 and is turned aside by (3, 0), B moves the
// selector to column 2 and goes through the portal (2, 2) to (12, 5), A drops
// column 2, B moves back to column 0 and drops; then nobody has a ball left
// (A 20, B 30) and the room is gone. A hosts "Again", B joins it and leaves,
// then A leaves too.

#include <array>
#include <string>
#include <vector>

#include "../matchmaking/lobby_fixture.h"
#include "../support/board_builder.h"
#include "engine/net/remote_call.h"

namespace ballfall::test {

// Row 0 the selector row, row 1 the waiting row. Only columns 0 to 2 are open
// below it: a rotate cell under column 0 that turns right, an obstacle under
// column 1's second row, a portal at (2, 2) leading to (12, 5).
inline const std::vector<std::string> WalkthroughBoard = {
    "SSSSSSSSSS", "..........", "..O#######", ">##.......", "..........",
    "..........", "..........", "..........", "..........", "..........",
    "..........", "..........", ".....O....", "..........",
};
inline const std::vector<Vec2> WalkthroughPortals = {Vec2(2, 2), Vec2(12, 5)};

class WalkthroughGame {
public:
    static constexpr std::size_t A = 0;
    static constexpr std::size_t B = 1;
    static constexpr int MaxRounds = 2000;

    WalkthroughGame() : h(0, &RegisterLobbyGame) {
        h.packets.recording = true;
        {
            engine::World::Scope scope(h.server->world);
            maker = SpawnMatchMaker(h.server->net);
        }
        h.Round();
        for (std::size_t c = 0; c < screens.size(); ++c) {
            screens[c].Attach(h.AddClient().world);
            h.Settle();
        }
    }

    // Plays the whole game; false when some step did not come about.
    bool Play() {
        Do(A, [](RoomPlayer& p) { p.HostRoom("Fun"); });
        matchId = h.ServerPlayer(A).GetComponent<RoomPlayer>()->matchId;
        RoomPtr room = maker->FindRoom(matchId);
        if (!room) return false;
        Do(B, [](RoomPlayer& p) { p.GetAllRooms(); });
        Do(B, [&](RoomPlayer& p) { p.JoinRoom(matchId); });
        Do(A, [](RoomPlayer& p) { p.SelectColor(RoomPlayerColor::Purple); });
        Do(A, [](RoomPlayer& p) { p.BeginGame(); });
        Do(B, [](RoomPlayer& p) { p.SelectColor(RoomPlayerColor::Red); });

        const TextBoard board = MakeBoard(WalkthroughBoard, WalkthroughPortals);
        room->grids = board.grids;
        room->portalPositions = board.portalPositions;
        room->height = board.gridInfos.Rows();
        room->width = board.gridInfos.Columns();

        Do(A, [](RoomPlayer& p) { p.BeginGame(); });
        if (!RunUntil([&] { return Started(room); })) return false;
        // The turn change brings the answers; the three questions are still
        // answered for a client that asks them.
        WithPlayer(A, [](GamePlayer& p) {
            p.Send(&GamePlayer::CmdSetPlayerColor);
            p.Send(&GamePlayer::CmdSetCurrentPlayerText);
            p.Send(&GamePlayer::CmdSetPlayerScoresText);
        });
        h.Settle();

        if (!Drop(A, {}) || !Drop(B, {1, 2}) || !Drop(A, {}) || !Drop(B, {1, 0})) return false;
        if (!RunUntil(
                [&] { return screens[A].results.size() == 1 && screens[B].results.size() == 1; }))
            return false;

        Do(A, [](RoomPlayer& p) { p.HostRoom("Again"); });
        secondMatchId = h.ServerPlayer(A).GetComponent<RoomPlayer>()->matchId;
        if (secondMatchId.empty()) return false;
        Do(B, [&](RoomPlayer& p) { p.JoinRoom(secondMatchId); });
        Do(B, [](RoomPlayer& p) { p.LeftRoom(); });
        Do(A, [](RoomPlayer& p) { p.LeftRoom(); });
        h.Settle();
        return true;
    }

    [[nodiscard]] const std::vector<engine::testing::LoggedMessage>& Messages() const {
        return h.packets.Messages();
    }

    engine::testing::NetHarness h;
    std::array<LobbyScreen, 2> screens;
    MatchMaker* maker = nullptr;
    std::string matchId;
    std::string secondMatchId;

private:
    template <class Action>
    void Do(std::size_t c, Action action) {
        {
            engine::World::Scope scope(h.clients[c]->world);
            action(*PlayerManager::Singleton()->roomPlayer);
        }
        h.Settle();
    }

    template <class Done>
    bool RunUntil(Done done) {
        for (int i = 0; i < MaxRounds && !done(); ++i) h.Round();
        return done();
    }

    static bool Started(const RoomPtr& room) {
        const TurnManager* manager = room->turnManager.Get();
        return manager != nullptr && manager->GetTurnPlayer() != nullptr;
    }

    // Client c moves the selector through `columns`, one answered press at a
    // time as the game page does, then drops and waits for the next turn.
    bool Drop(std::size_t c, const std::vector<std::int32_t>& columns) {
        const RoomPtr room = maker->FindRoom(matchId);
        TurnManager* manager = room ? room->turnManager.Get() : nullptr;
        GamePlayer* own = h.ServerPlayer(c).GetComponent<GamePlayer>();
        if (manager == nullptr || manager->GetTurnPlayer() != own) return false;
        const std::int32_t turn = manager->turn;
        for (std::int32_t column : columns) {
            WithPlayer(c, [&](GamePlayer& p) { p.MoveSelector(0, column); });
            h.Settle();
        }
        WithPlayer(c, [](GamePlayer& p) { p.FallBall(); });
        // The turn manager reads as none once the finished game is destroyed.
        const bool handedOver = RunUntil([&] {
            const TurnManager* live = room->turnManager.Get();
            return live == nullptr || live->IsFinished() || live->turn != turn;
        });
        h.Settle();
        return handedOver;
    }

    template <class Action>
    void WithPlayer(std::size_t c, Action action) {
        engine::World::Scope scope(h.clients[c]->world);
        action(*PlayerManager::Singleton()->gamePlayer);
    }
};

}  // namespace ballfall::test
