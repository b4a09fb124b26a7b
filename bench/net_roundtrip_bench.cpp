// Command to target-call round trip over ENet on loopback, with idle clients
// connected alongside. Reports p50 and p99 of the round trip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/net/enet_transport.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"

namespace {

// The two halves of the round trip: a client sends `CmdPing`, the server's copy of the object runs
// it and sends `TargetPong` back, and that raises `answers` on the client's copy. The benchmark
// watches this count to see the reply arrive.
class Echo : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "Echo";
    int answers = 0;
    void CmdPing(std::int32_t value) { Send(&Echo::TargetPong, value); }
    void TargetPong(std::int32_t) { ++answers; }
    const engine::CallTable* RemoteCalls() const override {
        // Built on the first call and shared by all Echo objects.
        static const engine::CallTable table("Echo",
                                             {engine::Command("CmdPing", &Echo::CmdPing),
                                              engine::TargetCall("TargetPong", &Echo::TargetPong)});
        return &table;
    }
};

// One end of the connection with a world of its own, so the server and all clients live in one
// process without sharing a world. Both ends register the same player template.
struct Side {
    explicit Side(bool headless)
        : world({.headless = headless}), net(world.EmplaceService<engine::NetworkManager>(world)) {
        net.RegisterTemplate("Player", [](engine::NetworkObject& o) { o.AddComponent<Echo>(); });
        net.SetPlayerTemplate("Player");
    }
    // Must stay above `net`: members are initialized in declaration order, and `net` refers to a
    // service that this world owns.
    engine::World world;
    engine::NetworkManager& net;
};

void BM_EnetCommandRoundTrip(benchmark::State& state) {
    engine::SetLogOutputEnabled(false);
    const int clientCount = static_cast<int>(state.range(0));
    Side server(true);
    // Port 0 lets the system pick a free port; the real number is read back once the server
    // listens.
    server.net.port = 0;
    {
        // The inner block ends the server world's scope before the clients set up theirs.
        engine::World::Scope scope(server.world);
        if (!server.net.StartServer()) {
            state.SkipWithError("cannot listen");
            return;
        }
    }
    const std::uint16_t port = engine::EnetBoundPort(server.net.Server()->Transport());
    std::vector<std::unique_ptr<Side>> clients;
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<Side>(false));
        clients.back()->net.port = port;
        engine::World::Scope scope(clients.back()->world);
        (void)clients.back()->net.StartClient();
    }
    auto stepAll = [&] {
        server.world.Step();
        for (auto& client : clients) client->world.Step();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both conditions are needed: the server may count a connection before the probe client has
    // received its player object, which the measurement dereferences.
    while (server.net.Server()->Connections().size() < clients.size() ||
           clients[0]->net.Client()->LocalPlayer() == nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
            state.SkipWithError("clients did not connect");
            return;
        }
        stepAll();
    }
    // Let the connect-time traffic (every player object shown to every
    // other client) drain before measuring.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settled) stepAll();
    // Only this first client sends commands; the others just hold their connections open.
    Side& probe = *clients[0];
    std::vector<double> samples;
    for (auto _ : state) {
        Echo& own = *probe.net.Client()->LocalPlayer()->GetComponent<Echo>();
        const int before = own.answers;
        const auto start = std::chrono::steady_clock::now();
        {
            // The command is sent from outside a world step, so the probe's world is made current
            // by hand.
            engine::World::Scope scope(probe.world);
            own.Send(&Echo::CmdPing, 1);
        }
        // Only the probe and the server are stepped here, so a sample holds the server's cost of
        // having the other connections but not the work of stepping those clients.
        while (own.answers == before) {
            probe.world.Step();
            server.world.Step();
        }
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        samples.push_back(micros);
        // The library expects seconds: a trip of 250 microseconds is passed as 0.00025.
        state.SetIterationTime(micros / 1e6);
        // The idle clients keep answering ENet's pings between samples.
        if (samples.size() % 16 == 0) stepAll();
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // Sorted samples are indexed directly: with 1,000 of them, p50 is element 500 and p99
        // element 990.
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
}
// Manual time makes the reported figure the sum of the round trips, which leaves out the `stepAll`
// calls between samples.
BENCHMARK(BM_EnetCommandRoundTrip)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
