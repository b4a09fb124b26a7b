// Lobby requests against a registry of many rooms: what one host, join or
// room list costs the server as the number of rooms grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "../tests/matchmaking/room_test_support.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"

namespace ballfall {
namespace {

struct Registry {
    explicit Registry(std::size_t rooms) : players(rooms + 1) {
        for (std::size_t i = 0; i < rooms; ++i) {
            maker.HostRoom(players[i], "", "R" + std::to_string(i));
        }
    }
    engine::World world{engine::World::Settings{.headless = true}};
    engine::World::Scope scope{world};
    test::TestRoomPlayers players;
    MatchMaker maker;
};

// A player hosts a room and leaves it again (the room is dropped): the
// registry's lookups by identifier and by member, its insert and its removal.
void BM_HostAndLeave(benchmark::State& state) {
    const auto rooms = static_cast<std::size_t>(state.range(0));
    Registry registry(rooms);
    RoomPlayer* mover = registry.players[rooms];
    for (auto _ : state) {
        registry.maker.HostRoom(mover, "", "MINE");
        registry.maker.LeftRoom(mover, "MINE");
    }
    if (registry.maker._rooms.size() != rooms) state.SkipWithError("the room was not dropped");
}
BENCHMARK(BM_HostAndLeave)->Arg(10)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_ListRooms(benchmark::State& state) {
    Registry registry(static_cast<std::size_t>(state.range(0)));
    std::size_t listed = 0;
    for (auto _ : state) {
        registry.maker.GetAllRooms(
            [&](const std::vector<RoomPtr>& rooms) { listed = rooms.size(); });
    }
    benchmark::DoNotOptimize(listed);
}
BENCHMARK(BM_ListRooms)->Arg(10)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The room list as a busy server sees it: of N rooms all but 20 have their
// game running, the answer is bounded at 50 (the server program's default).
void BM_ListRoomsMostlyPlaying(benchmark::State& state) {
    const auto rooms = static_cast<std::size_t>(state.range(0));
    Registry registry(rooms);
    registry.maker.limits.roomListMax = 50;
    for (std::size_t i = 0; i + 20 < rooms; ++i) {
        registry.maker._rooms[i]->roomStatus = RoomStatus::Playing;
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        registry.maker.GetAllRooms(
            [&](const std::vector<RoomPtr>& answer) { listed = answer.size(); });
    }
    if (listed != std::min<std::size_t>(rooms, 20)) state.SkipWithError("not the waiting rooms");
}
BENCHMARK(BM_ListRoomsMostlyPlaying)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ballfall
