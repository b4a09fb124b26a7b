// Connections idle in the lobby: what each costs the server in memory, and
// what a step of the server costs at rest with thousands of them. The clients
// are bare in-memory transport ends that read what they are sent.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "engine/net/memory_transport.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "online/game_templates.h"
#include "online/player_template.h"

namespace ballfall {
namespace {

std::size_t HeapInUse() { return mallinfo2().uordblks; }

struct IdleLobby {
    explicit IdleLobby(std::size_t connections, bool lobbyPrivate) {
        engine::SetLogOutputEnabled(false);
        engine::World::Scope scope(world);
        RegisterPlayerTemplate(net);
        RegisterGameTemplates(net);
        RegisterMatchMakerTemplate(net);
        if (!lobbyPrivate) net.limits.ownerOnlyMatches.clear();
        // The benchmark steps far past any idle bound: these connections idle by design.
        net.limits.idleMicros = 0;
        net.SetTransports([this] { return network.MakeServer(); }, nullptr);
        (void)net.StartServer();
        SpawnMatchMaker(net);
        Step();
        const std::size_t before = HeapInUse();
        for (std::size_t i = 0; i < connections; ++i) {
            ends.push_back(network.MakeClient());
            (void)ends.back()->Connect();
            // Connections arrive over time, a few per step.
            if (i % 8 == 7) Step();
        }
        for (int i = 0; i < 3; ++i) Step();
        bytesPerConnection =
            static_cast<double>(HeapInUse() - before) / static_cast<double>(connections);
    }
    ~IdleLobby() {
        engine::World::Scope scope(world);
        net.StopServer();
        engine::SetLogOutputEnabled(true);
    }

    // A server step (1 ms apart, the server's pace under load), then the
    // clients read what it sent.
    void Step() {
        StepServer();
        for (auto& end : ends) {
            events.clear();
            end->Poll(events);
        }
    }
    void StepServer() {
        clock.Advance(0.001);
        world.Step();
    }

    engine::MemoryNetwork network;
    engine::ManualClock clock;
    engine::World world{{.headless = true, .clock = &clock}};
    engine::NetworkManager& net = world.EmplaceService<engine::NetworkManager>(world);
    std::vector<std::unique_ptr<engine::ClientTransport>> ends;
    std::vector<engine::TransportEvent> events;
    double bytesPerConnection = 0;
};

// A step of the server with every connection idle: nothing arrives and
// nothing is sent (the once-a-second idle check included).
void BM_IdleLobbyStep(benchmark::State& state) {
    IdleLobby lobby(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) lobby.StepServer();
    if (lobby.net.Server()->Connections().size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("connections were closed");
    state.counters["bytes_per_connection"] = lobby.bytesPerConnection;
    state.counters["connections"] = static_cast<double>(lobby.net.Server()->Connections().size());
}
// Lobby players see only their own player object: 4,000 of them.
BENCHMARK(BM_IdleLobbyStep)->Args({4000, 1})->Unit(benchmark::kMicrosecond);
// As before, every lobby player seeing every other: the cost grows with the
// square of their number (1,000 and 2,000 to show it).
BENCHMARK(BM_IdleLobbyStep)->Args({1000, 0})->Args({2000, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ballfall
