// Benchmarks of the room's byte form: a room list of the size a busy lobby
// asks for, written and read back.
#include <benchmark/benchmark.h>

#include "engine/net/bytes.h"
#include "engine/world.h"
#include "matchmaking/room_bytes.h"

namespace {

ballfall::RoomPtr MakeRoom(int index) {
    auto room =
        std::make_shared<ballfall::Room>("R" + std::to_string(index), "Lobby room", nullptr);
    room->CreateRandomRoom(ballfall::BoardLayout::Width, ballfall::BoardLayout::Height);
    return room;
}

std::vector<ballfall::RoomPtr> MakeRooms(std::int64_t count) {
    std::vector<ballfall::RoomPtr> rooms;
    for (std::int64_t i = 0; i < count; ++i) rooms.push_back(MakeRoom(static_cast<int>(i)));
    return rooms;
}

// Writing a list of `range(0)` rooms, each with its 140-cell board.
void BM_WriteRoomList(benchmark::State& state) {
    engine::World world;
    const auto rooms = MakeRooms(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        engine::NetWriter writer;
        writer.Write(rooms);
        bytes = writer.Size();
        benchmark::DoNotOptimize(writer.Bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.SetLabel(std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_WriteRoomList)->Arg(1)->Arg(50);

// Reading the same list back (new rooms and cells every time).
void BM_ReadRoomList(benchmark::State& state) {
    engine::World world;
    engine::NetWriter writer;
    writer.Write(MakeRooms(state.range(0)));
    const std::vector<std::uint8_t> bytes = writer.Take();
    for (auto _ : state) {
        engine::NetReader reader(bytes);
        std::vector<ballfall::RoomPtr> rooms;
        if (!reader.Read(rooms)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(rooms.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_ReadRoomList)->Arg(1)->Arg(50);

}  // namespace
