// Whole online games between a server and two clients over the in-memory
// transport on manual clocks: the cost of a game's server and client steps,
// and the bytes and packets it puts on the wire.

#include <benchmark/benchmark.h>

#include "../tests/online/online_game_fixture.h"

namespace ballfall {
namespace {

// Ten columns, each a straight fall of 12 rows: 20 drops and 20 hand-overs.
const std::vector<std::string> OpenBoard = {
    "SSSSSSSSSS", "..........", "..........", "..........", "..........",
    "..........", "..........", "..........", "..........", "..........",
    "..........", "..........", "..........", "..........",
};

void BM_OnlineGameWhole(benchmark::State& state) {
    std::uint64_t bytes = 0;
    std::uint64_t packets = 0;
    for (auto _ : state) {
        test::OnlineGame game(OpenBoard);
        const std::uint64_t bytesBefore = game.h.network.BytesSent();
        const std::uint64_t packetsBefore = game.h.network.PacketsSent();
        game.BeginAndStart();
        for (std::int32_t column = 0; column < 10; ++column) {
            game.Drop(0, column);
            game.Drop(1, column);
        }
        game.Round();
        if (!game.Finished()) state.SkipWithError("the game did not finish");
        bytes = game.h.network.BytesSent() - bytesBefore;
        packets = game.h.network.PacketsSent() - packetsBefore;
    }
    state.counters["bytes_per_game"] = static_cast<double>(bytes);
    state.counters["packets_per_game"] = static_cast<double>(packets);
}
BENCHMARK(BM_OnlineGameWhole)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ballfall
