// What a running online game costs the server in memory: two connections,
// their player objects, the room with its board, and the game's networked
// objects (turn manager, selector, 20 balls). The clients are bare in-memory
// transport ends that read what they are sent; their commands are run on the
// server's player objects as if they had arrived, so the match maker hosts,
// joins, colours and begins each room the way it does for real players, and
// both players report ready so that every game is under way.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/memory_transport.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/player_template.h"

namespace ballfall {
namespace {

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// A five-symbol identifier per room, unique for the first 36^5 rooms.
std::string RoomId(std::size_t n) {
    std::string id(5, 'A');
    for (std::size_t i = 0; i < id.size(); ++i, n /= 26) id[i] = static_cast<char>('A' + n % 26);
    return id;
}

struct RunningGames {
    explicit RunningGames(std::size_t rooms) {
        engine::SetLogOutputEnabled(false);
        engine::World::Scope scope(world);
        RegisterPlayerTemplate(net);
        RegisterGameTemplates(net);
        RegisterMatchMakerTemplate(net);
        net.limits.idleMicros = 0;
        net.SetTransports([this] { return network.MakeServer(); }, nullptr);
        (void)net.StartServer();
        SpawnMatchMaker(net);
        Step();
        const std::size_t before = HeapInUse();
        for (std::size_t r = 0; r < rooms; ++r) {
            for (int p = 0; p < 2; ++p) {
                ends.push_back(network.MakeClient());
                (void)ends.back()->Connect();
            }
            Step();
            std::vector<engine::ConnectionId> ids = net.Server()->Connections();
            // The two newest connections: ids grow.
            std::sort(ids.begin(), ids.end());
            (void)Play({ids[ids.size() - 2], ids.back()}, RoomId(r));
            if (r % 8 == 7) Step();
        }
        for (int i = 0; i < 3; ++i) Step();
        bytesPerRoom = static_cast<double>(HeapInUse() - before) / static_cast<double>(rooms);
    }
    ~RunningGames() {
        engine::World::Scope scope(world);
        net.StopServer();
        engine::SetLogOutputEnabled(true);
    }

    // The host hosts, the other joins, both pick a colour, the host begins
    // and both report ready.
    bool Play(const std::vector<engine::ConnectionId>& pair, const std::string& matchId) {
        engine::NetworkObject* host = net.Server()->PlayerObject(pair[0]);
        engine::NetworkObject* guest = net.Server()->PlayerObject(pair[1]);
        if (host == nullptr || guest == nullptr) return false;
        auto* hostRoom = host->GetComponent<RoomPlayer>();
        auto* guestRoom = guest->GetComponent<RoomPlayer>();
        hostRoom->CmdHostRoom(matchId, "Bench");
        guestRoom->CmdJoinRoom(matchId);
        hostRoom->CmdSelectColor(RoomPlayerColor::Purple);
        guestRoom->CmdSelectColor(RoomPlayerColor::Red);
        hostRoom->CmdBeginGame();
        host->GetComponent<GamePlayer>()->CmdSetPlayerStatus(true);
        guest->GetComponent<GamePlayer>()->CmdSetPlayerStatus(true);
        return true;
    }

    // A server step (1 ms apart), then the clients read what it sent.
    void Step() {
        clock.Advance(0.001);
        world.Step();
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
    double bytesPerRoom = 0;
};

// The heap a running game holds on the server, per room (both connections
// included), and the cost of a server step with that many games waiting for
// their first drop.
void BM_RunningGameMemory(benchmark::State& state) {
    RunningGames games(static_cast<std::size_t>(state.range(0)));
    std::size_t running = 0;
    {
        engine::World::Scope scope(games.world);
        for (const auto& [id, object] : games.net.Server()->Objects().All()) {
            if (object->TemplateName() == TurnManagerTemplateName) ++running;
        }
    }
    for (auto _ : state) games.Step();
    if (running != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("not every room began its game");
    state.counters["heap_bytes_per_room"] = games.bytesPerRoom;
    state.counters["rooms"] = static_cast<double>(running);
}
BENCHMARK(BM_RunningGameMemory)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ballfall
