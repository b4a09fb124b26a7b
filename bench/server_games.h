// Many online games under way on one server, for the benchmarks that measure
// what running games cost it. The clients are bare in-memory transport ends
// that read what they are sent; their commands are run on the server's
// player objects as if they had arrived, so the match maker hosts, joins,
// colours and begins each room the way it does for real players, and both
// players report ready so that every game is under way, waiting for its
// first drop.

#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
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

namespace ballfall::bench {

// The bytes the heap holds in use.
inline std::size_t HeapInUse() { return mallinfo2().uordblks; }

struct ServerGames {
    // The server steps 1 ms apart while the rooms are made.
    static constexpr double SetUpStep = 0.001;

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
        Step(SetUpStep);
        heapBeforeRooms = HeapInUse();
        for (std::size_t r = 0; r < rooms; ++r) {
            for (int p = 0; p < 2; ++p) {
                ends.push_back(network.MakeClient());
                (void)ends.back()->Connect();
            }
            Step(SetUpStep);
            std::vector<engine::ConnectionId> ids = net.Server()->Connections();
            std::sort(ids.begin(), ids.end());  // the two newest last: ids grow
            Play(ids[ids.size() - 2], ids.back(), RoomId(r));
            if (r % 8 == 7) Step(SetUpStep);
        }
        for (int i = 0; i < 3; ++i) Step(SetUpStep);
    }
    ~ServerGames() {
        engine::World::Scope scope(world);
        net.StopServer();
        engine::SetLogOutputEnabled(true);
    }
    ServerGames(const ServerGames&) = delete;
    ServerGames& operator=(const ServerGames&) = delete;

    // A five-symbol identifier per room, unique for the first 26^5 rooms.
    static std::string RoomId(std::size_t n) {
        std::string id(5, 'A');
        for (std::size_t i = 0; i < id.size(); ++i, n /= 26)
            id[i] = static_cast<char>('A' + n % 26);
        return id;
    }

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
    // The heap in use once the server and its match maker stood, before the
    // first room's connections.
    std::size_t heapBeforeRooms = 0;
};

}  // namespace ballfall::bench
