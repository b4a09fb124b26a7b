// Replication cost of the server step over the in-memory transport.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/net/memory_transport.h"
#include "engine/net/network_manager.h"
#include "engine/net/sync_field.h"
#include "engine/world.h"

namespace {

// Carries the three synchronized fields of both the player and the piece objects. The benchmark
// only ever writes `score`, so `posses` and `active` keep their initial values after the spawn.
class Piece : public engine::NetComponent {
public:
    engine::SyncVar<std::int32_t> score{this, 0};
    engine::SyncVar<engine::Vec2> posses{this, engine::Vec2(-1, -1)};
    engine::SyncVar<bool> active{this, false};
};

// Matches of two players; each client sees its own and the other player's
// object and 19 objects of its match, one of which changes a field per step.
struct Bench {
    static constexpr int ObjectsPerMatch = 19;

    engine::MemoryNetwork network;
    // Declared before `world`, which keeps its address in the settings; members are destroyed in
    // reverse order, so the clock also outlives the world.
    engine::ManualClock clock;
    engine::World world{{.headless = true, .clock = &clock}};
    engine::NetworkManager& net = world.EmplaceService<engine::NetworkManager>(world);
    std::vector<std::unique_ptr<engine::ClientTransport>> clients;
    // One piece per match, the first one spawned for it; these are what the benchmark writes in
    // each iteration.
    std::vector<std::shared_ptr<engine::NetworkObject>> changing;
    std::vector<engine::TransportEvent> drain;

    explicit Bench(int clientCount) {
        engine::SetLogOutputEnabled(false);
        auto build = [](engine::NetworkObject& o) {
            o.AddComponent<Piece>();
            o.AddComponent<engine::MatchComponent>();
        };
        net.RegisterTemplate("Player", build);
        net.RegisterTemplate("Piece", build);
        net.SetPlayerTemplate("Player");
        net.SetTransports([this] { return network.MakeServer(); }, nullptr);
        engine::World::Scope scope(world);
        net.StartServer();
        for (int i = 0; i < clientCount; ++i) {
            clients.push_back(network.MakeClient());
            (void)clients.back()->Connect();
        }
        // The server has to take in the connections here: the loop below dereferences each
        // connection's player object.
        Step();
        for (int i = 0; i < clientCount; ++i) {
            engine::Guid match;
            // Clients i and i+1 (i even) share an id, spread over two bytes because one byte holds
            // only 256 matches. Clients 2 and 3 get bytes 1, 0; clients 514 and 515 are match 257
            // and get 1, 1.
            match.bytes[0] = static_cast<std::uint8_t>(i / 2);
            match.bytes[1] = static_cast<std::uint8_t>(i / 512);
            net.Server()
                ->PlayerObject(static_cast<engine::ConnectionId>(i + 1))
                ->GetComponent<engine::MatchComponent>()
                ->SetMatchId(match);
            // The odd client joins the match its even partner has just filled, so the pieces are
            // spawned once per match.
            if (i % 2 == 1) continue;
            for (int k = 0; k < ObjectsPerMatch; ++k) {
                auto piece = net.SpawnFromTemplate("Piece");
                piece->GetComponent<engine::MatchComponent>()->SetMatchId(match);
                if (k == 0) changing.push_back(piece);
            }
        }
        // Sends the spawns and match changes before the benchmark reads its byte and packet
        // counts.
        Step();
    }

    void Step() {
        clock.Advance(0.016);
        world.Step();
        // Each client's events are read and dropped, so they do not pile up from step to step.
        // This polling is part of the measured time.
        for (auto& client : clients) {
            drain.clear();
            client->Poll(drain);
        }
    }
};

void BM_ServerStepReplication(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    std::int32_t value = 0;
    const std::uint64_t bytesBefore = bench.network.BytesSent();
    const std::uint64_t packetsBefore = bench.network.PacketsSent();
    for (auto _ : state) {
        ++value;
        // `value` differs from the last iteration's, so each assignment is a real change to
        // replicate.
        for (auto& piece : bench.changing) piece->GetComponent<Piece>()->score = value;
        bench.Step();
    }
    const double packets = static_cast<double>(bench.network.PacketsSent() - packetsBefore);
    // Mean size over the measured steps only; the check avoids dividing by zero when nothing was
    // sent.
    state.counters["bytes_per_datagram"] =
        packets > 0 ? static_cast<double>(bench.network.BytesSent() - bytesBefore) / packets : 0;
    state.counters["clients"] = static_cast<double>(state.range(0));
}
// 2,000 clients make 1,000 matches: 19,000 pieces, of which 1,000 change per step.
BENCHMARK(BM_ServerStepReplication)->Arg(2)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
