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

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/board_layout.h"
#include "engine/net/memory_transport.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/player_ball.h"
#include "online/player_template.h"
#include "online/turn_manager.h"
#include "rules/server_ball.h"

namespace ballfall {
namespace {

// A five-symbol identifier per room, unique for the first 26^5 rooms.
std::string RoomId(std::size_t n) {
    std::string id(5, 'A');
    for (std::size_t i = 0; i < id.size(); ++i, n /= 26) id[i] = static_cast<char>('A' + n % 26);
    return id;
}

// `rooms` games under way on one server, each waiting for its first drop.
struct ServerGames {
    explicit ServerGames(std::size_t rooms) {
        engine::SetLogOutputEnabled(false);
        engine::World::Scope scope(world);
        RegisterPlayerTemplate(net);
        RegisterGameTemplates(net);
        RegisterMatchMakerTemplate(net);
        net.limits.idleMicros = 0;
        net.SetTransports([this] { return network.MakeServer(); }, nullptr);
        (void)net.StartServer();
        SpawnMatchMaker(net);
        Step(0.001);
        for (std::size_t r = 0; r < rooms; ++r) {
            for (int p = 0; p < 2; ++p) {
                ends.push_back(network.MakeClient());
                (void)ends.back()->Connect();
            }
            Step(0.001);
            std::vector<engine::ConnectionId> ids = net.Server()->Connections();
            std::sort(ids.begin(), ids.end());  // the two newest last: ids grow
            Play(ids[ids.size() - 2], ids.back(), RoomId(r));
            if (r % 8 == 7) Step(0.001);
        }
        for (int i = 0; i < 3; ++i) Step(0.001);
        for (const auto& [id, object] : net.Server()->Objects().All()) {
            if (object->TemplateName() == TurnManagerTemplateName)
                managers.push_back(object->GetComponent<TurnManager>());
        }
    }
    ~ServerGames() {
        engine::World::Scope scope(world);
        net.StopServer();
        engine::SetLogOutputEnabled(true);
    }
    ServerGames(const ServerGames&) = delete;
    ServerGames& operator=(const ServerGames&) = delete;

    // The host hosts, the other joins, both pick a colour, the host begins
    // and both report ready.
    void Play(engine::ConnectionId hostId, engine::ConnectionId guestId, const std::string& id) {
        engine::NetworkObject* host = net.Server()->PlayerObject(hostId);
        engine::NetworkObject* guest = net.Server()->PlayerObject(guestId);
        if (host == nullptr || guest == nullptr) return;
        auto* hostRoom = host->GetComponent<RoomPlayer>();
        auto* guestRoom = guest->GetComponent<RoomPlayer>();
        hostRoom->CmdHostRoom(id, "Bench");
        guestRoom->CmdJoinRoom(id);
        hostRoom->CmdSelectColor(RoomPlayerColor::Purple);
        guestRoom->CmdSelectColor(RoomPlayerColor::Red);
        hostRoom->CmdBeginGame();
        host->GetComponent<GamePlayer>()->CmdSetPlayerStatus(true);
        guest->GetComponent<GamePlayer>()->CmdSetPlayerStatus(true);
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

    // A server step `seconds` after the last, then (unless `quiet`) the
    // clients read what it sent.
    void Step(double seconds, bool quiet = false) {
        clock.Advance(seconds);
        world.Step();
        if (!quiet) Read();
    }
    void Read() {
        for (auto& end : ends) {
            events.clear();
            end->Poll(events);
        }
    }

    engine::MemoryNetwork network;
    engine::ManualClock clock;
    engine::World world{{.headless = true, .clock = &clock}};
    engine::NetworkManager& net = world.EmplaceService<engine::NetworkManager>(world);
    std::vector<std::unique_ptr<engine::ClientTransport>> ends;
    std::vector<engine::TransportEvent> events;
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
        const TurnManager* manager = game.Get();
        falling += manager != nullptr && manager->Falling() != nullptr;
    }
    state.counters["still_falling"] = static_cast<double>(falling);
}
BENCHMARK(BM_ServerDropsAndTurns)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ballfall
