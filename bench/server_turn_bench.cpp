// What a drop and the turn change after it cost the server when it runs many
// games: every room's turn player drops a ball, then the server steps at the
// fall's pace until every fall has rested and the turn has passed (the
// course sent, the timed fall, the stuck-ball check, the 20 balls' flips and
// their deltas to both members). With a thousand rooms, each room's objects
// have left the cache by the time its next drop comes, as at a loaded
// server. The clients are bare in-memory transport ends that read what they
// are sent; their commands are run on the server's player objects as if
// they had arrived.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "board/board_layout.h"
#include "engine/world.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/player_ball.h"
#include "online/turn_manager.h"
#include "rules/server_ball.h"
#include "server_games.h"

namespace ballfall {
namespace {

// Running games with their turn managers at hand.
struct ServerGames : bench::ServerGames {
    explicit ServerGames(std::size_t rooms) : bench::ServerGames(rooms) {
        engine::World::Scope scope(world);
        for (const auto& [id, object] : net.Server()->Objects().All()) {
            if (object->TemplateName() == TurnManagerTemplateName)
                managers.push_back(object->GetComponent<TurnManager>());
        }
    }

    // Every running game's turn player drops its first unused ball. False
    // when no game is left running.
    bool DropEverywhere() {
        engine::World::Scope scope(world);
        bool any = false;
        for (const engine::NetRef<TurnManager>& game : managers) {
            // A finished game's objects are gone.
            TurnManager* manager = game.Get();
            if (manager == nullptr || manager->IsFinished()) continue;
            GamePlayer* player = manager->GetTurnPlayer();
            if (player == nullptr) continue;
            for (const auto& record : manager->turnPlayers) {
                if (record->gamePlayer.Get() != player) continue;
                for (std::size_t j = 0; j < record->playerBalls.size(); ++j) {
                    const PlayerBall* ball = record->playerBalls[j].Get();
                    if (ball == nullptr || ball->isMoved) continue;
                    player->CmdMoveSelector(BoardLayout::SelectorRow, static_cast<std::int32_t>(j));
                    player->CmdFallBall();
                    any = true;
                    break;
                }
            }
        }
        return any;
    }

    std::vector<engine::NetRef<TurnManager>> managers;
};

// Enough steps for the longest fall: every row of the board and a portal
// jump (its frames may each take a step).
constexpr int StepsPerFall = BoardLayout::Height + 2 * 21;

// One drop in every room per iteration, and the steps (0.1 s apart) until
// every fall has rested and the turn has changed. The games are made anew
// (untimed) once they have all finished. Time per iteration / rooms is the
// server's cost of one drop and its turn change.
void BM_ServerDropsAndTurns(benchmark::State& state) {
    const auto rooms = static_cast<std::size_t>(state.range(0));
    auto games = std::make_unique<ServerGames>(rooms);
    std::size_t drops = 0;
    for (auto _ : state) {
        if (!games->DropEverywhere()) {
            state.PauseTiming();
            games.reset();
            games = std::make_unique<ServerGames>(rooms);
            state.ResumeTiming();
            (void)games->DropEverywhere();
        }
        // The clients read once per round: their reading is not the server's cost.
        for (int i = 0; i < StepsPerFall; ++i) games->Step(ServerBall::BallMoveTime.seconds, true);
        games->Read();
        drops += rooms;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(drops));
    state.counters["rooms"] = static_cast<double>(games->managers.size());
    // Falls not over when the next drops came (those drops were refused).
    std::size_t falling = 0;
    for (const engine::NetRef<TurnManager>& game : games->managers) {
        TurnManager* manager = game.Get();
        falling += manager != nullptr && manager->Falling() != nullptr;
    }
    state.counters["still_falling"] = static_cast<double>(falling);
}
BENCHMARK(BM_ServerDropsAndTurns)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ballfall
