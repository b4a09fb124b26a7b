// What a running online game costs the server in memory: two connections,
// their player objects, the room with its board, and the game's networked
// objects (turn manager, selector, 20 balls). The clients are bare in-memory
// transport ends that read what they are sent; their commands are run on the
// server's player objects as if they had arrived, so the match maker hosts,
// joins, colours and begins each room the way it does for real players, and
// both players report ready so that every game is under way.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "engine/world.h"
#include "online/game_templates.h"
#include "server_games.h"

namespace ballfall {
namespace {

// The heap a running game holds on the server, per room (both connections
// included), and the cost of a server step with that many games waiting for
// their first drop.
void BM_RunningGameMemory(benchmark::State& state) {
    const auto rooms = static_cast<std::size_t>(state.range(0));
    bench::ServerGames games(rooms);
    const double bytesPerRoom = static_cast<double>(bench::HeapInUse() - games.heapBeforeRooms) /
                                static_cast<double>(rooms);
    std::size_t running = 0;
    {
        engine::World::Scope scope(games.world);
        for (const auto& [id, object] : games.net.Server()->Objects().All()) {
            if (object->TemplateName() == TurnManagerTemplateName) ++running;
        }
    }
    for (auto _ : state) games.Step(bench::ServerGames::SetUpStep);
    if (running != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("not every room began its game");
    state.counters["heap_bytes_per_room"] = bytesPerRoom;
    state.counters["rooms"] = static_cast<double>(running);
}
BENCHMARK(BM_RunningGameMemory)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ballfall
