#pragma once

// Worlds over the in-memory transport for tests of the networking layer: one
// server world and any number of client worlds, stepped on manual clocks.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../../support/packet_log.h"
#include "engine/net/memory_transport.h"
#include "engine/net/net_messages.h"
#include "engine/net/network_manager.h"
#include "engine/net/sync_field.h"
#include "engine/world.h"

namespace engine::testing {

// A test component with fields of several kinds, a list, and one call of
// every kind. Its hooks and handlers record what they saw.
class Probe : public NetComponent {
public:
    static constexpr std::string_view NetTypeName = "Probe";

    void OnCount(std::int32_t o, std::int32_t n) {
        events.push_back("count " + std::to_string(o) + "->" + std::to_string(n));
    }
    void OnPos(Vec2 o, Vec2 n) {
        events.push_back("pos " + std::to_string(static_cast<int>(o.x)) + "->" +
                         std::to_string(static_cast<int>(n.x)));
    }

    SyncVar<std::int32_t, &Probe::OnCount> count{this, 0};
    SyncVar<std::string> label{this, std::string()};
    SyncVar<Vec2, &Probe::OnPos> pos{this, Vec2(-1, -1)};
    SyncList<std::int32_t> items{this};

    std::vector<std::string> events;
    std::vector<std::int32_t> added;
    std::vector<std::string> echoes;
    std::vector<std::int32_t> countSeenByEcho;
    std::vector<std::vector<Probe*>> references;
    int pings = 0;
    int stopServer = 0;
    bool destroySelfOnAdd = false;

    void CmdAdd(std::int32_t amount);
    void TargetEcho(const std::string& text) {
        echoes.push_back(text);
        countSeenByEcho.push_back(count);
    }
    void TargetReferences(std::vector<Probe*> probes) { references.push_back(std::move(probes)); }
    void RpcPing() { ++pings; }
    void CmdName(const std::string& name) { label = name; }

    void OnStopServer() override { ++stopServer; }

    const CallTable* RemoteCalls() const override;
};

inline const CallTable* Probe::RemoteCalls() const {
    static const CallTable table("Probe",
                                 {
                                     Command("CmdAdd", &Probe::CmdAdd),
                                     TargetCall("TargetEcho", &Probe::TargetEcho),
                                     TargetCall("TargetReferences", &Probe::TargetReferences),
                                     ClientCall("RpcPing", &Probe::RpcPing),
                                     Command("CmdName", &Probe::CmdName),
                                 });
    return &table;
}

inline void Probe::CmdAdd(std::int32_t amount) {
    added.push_back(amount);
    count = count + amount;
    Send(&Probe::TargetEcho, "added " + std::to_string(amount));
    if (destroySelfOnAdd) NetworkManager::Current()->Destroy(Object());
}

inline void RegisterTestTemplates(NetworkManager& net) {
    net.RegisterTemplate("TestPlayer", [](NetworkObject& o) {
        o.AddComponent<Probe>();
        o.AddComponent<MatchComponent>();
    });
    net.RegisterTemplate("Thing", [](NetworkObject& o) {
        o.AddComponent<MatchComponent>();
        o.AddComponent<Probe>();
    });
    net.RegisterTemplate("Global", [](NetworkObject& o) { o.AddComponent<Probe>(); });
    net.SetPlayerTemplate("TestPlayer");
}

struct NetWorld {
    ManualClock clock;
    World world;
    NetworkManager& net;

    explicit NetWorld(bool headless, std::uint32_t seed = 1)
        : world({.headless = headless, .seed = seed, .clock = &clock, .recordLog = true}),
          net(world.EmplaceService<NetworkManager>(world)) {}

    void Step() {
        clock.Advance(0.02);
        world.Step();
    }
    [[nodiscard]] bool Logged(LogLevel level, std::string_view text) const {
        return world.HasLogged(level, text);
    }
    [[nodiscard]] bool LoggedContaining(std::string_view part) const {
        for (const LogRecord& record : world.LogRecords()) {
            if (record.message.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// A server and clients on one in-memory network.
// A raw call message, as either side would send it.
inline std::vector<std::uint8_t> CallPacket(NetId object, std::uint8_t component,
                                            std::uint32_t callId,
                                            const std::vector<std::uint8_t>& arguments = {}) {
    MessageBatch batch;
    AppendCall(batch, {object, component, callId}, arguments);
    return batch.Take();
}

// The id of the call named `name` in the component's table; 0 when it has none.
inline std::uint32_t CallIdOf(const NetComponent& component, std::string_view name) {
    const CallTable* table = component.RemoteCalls();
    if (table == nullptr) return 0;
    for (const CallInfo& call : table->Calls()) {
        if (call.name == name) return call.id;
    }
    return 0;
}

// A raw message carrying the call `name` of `component` (which must sit on a
// networked object) with no arguments.
inline std::vector<std::uint8_t> CallPacketFor(const NetComponent& component,
                                               std::string_view name) {
    return CallPacket(component.Object().GetNetId(), component.ComponentIndex(),
                      CallIdOf(component, name));
}

class NetHarness {
public:
    using Registrar = void (*)(NetworkManager&);

    explicit NetHarness(int clientCount, Registrar registrar = &RegisterTestTemplates) {
        SetLogOutputEnabled(false);
        server = std::make_unique<NetWorld>(true);
        Setup(*server, registrar);
        {
            World::Scope scope(server->world);
            server->net.StartServer();
        }
        _registrar = registrar;
        for (int i = 0; i < clientCount; ++i) AddClient();
        Settle();
    }

    // A further client that connects from `address`; it connects when the
    // next round runs.
    NetWorld& AddClient(std::string address = "127.0.0.1") {
        auto client =
            std::make_unique<NetWorld>(false, static_cast<std::uint32_t>(clients.size() + 2));
        Setup(*client, _registrar, std::move(address));
        {
            World::Scope scope(client->world);
            client->net.StartClient();
        }
        clients.push_back(std::move(client));
        return *clients.back();
    }
    ~NetHarness() {
        for (auto& client : clients) {
            World::Scope scope(client->world);
            client->net.StopClient();
        }
        {
            World::Scope scope(server->world);
            server->net.StopServer();
        }
        clients.clear();
        server.reset();
        SetLogOutputEnabled(true);
    }

    // Clients send, the server handles and replicates, clients receive.
    void Round() {
        for (auto& client : clients) client->Step();
        server->Step();
        for (auto& client : clients) client->Step();
    }
    void Settle(int rounds = 2) {
        for (int i = 0; i < rounds; ++i) Round();
    }

    NetworkServer& Server() { return *server->net.Server(); }
    NetworkClient& Client(std::size_t i) { return *clients.at(i)->net.Client(); }
    // The server's player object of client i (connection ids are 1, 2, ...).
    NetworkObject& ServerPlayer(std::size_t i) {
        return *Server().PlayerObject(static_cast<ConnectionId>(i + 1));
    }
    // Client c's copy of the server object, or null when it does not see it.
    NetworkObject* CopyOn(std::size_t c, const NetworkObject& object) {
        return Client(c).Objects().Find(object.GetNetId());
    }

    MemoryNetwork network;
    // What crosses the server's transport, once a test sets `recording`.
    PacketLog packets;
    std::unique_ptr<NetWorld> server;
    std::vector<std::unique_ptr<NetWorld>> clients;

private:
    Registrar _registrar = nullptr;

    void Setup(NetWorld& w, Registrar registrar, std::string address = "127.0.0.1") {
        registrar(w.net);
        w.net.SetTransports(
            [this]() -> std::unique_ptr<ServerTransport> {
                return std::make_unique<LoggingServerTransport>(network.MakeServer(), packets);
            },
            [this, address] { return network.MakeClient(address); });
    }
};

// A call and the error logged when it arrives on the side it is not meant for.
struct WrongSideCall {
    const char* call;
    const char* text;
};

// Delivers each of `toClient` to the first client and each of `toServer` to
// the server as calls of `component`, and expects each logged as an error
// with its text; the caller checks that none of them ran.
inline void ExpectWrongSideCallsLogged(NetHarness& h, const NetComponent& component,
                                       std::span<const WrongSideCall> toClient,
                                       std::span<const WrongSideCall> toServer) {
    for (const WrongSideCall& wrong : toClient)
        h.network.InjectToClient(1, CallPacketFor(component, wrong.call));
    for (const WrongSideCall& wrong : toServer)
        h.network.InjectToServer(1, CallPacketFor(component, wrong.call));
    h.Round();
    for (const WrongSideCall& wrong : toClient)
        EXPECT_TRUE(h.clients[0]->Logged(LogLevel::Error, wrong.text)) << wrong.text;
    for (const WrongSideCall& wrong : toServer)
        EXPECT_TRUE(h.server->Logged(LogLevel::Error, wrong.text)) << wrong.text;
}

}  // namespace engine::testing
