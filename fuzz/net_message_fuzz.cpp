// libFuzzer target: arbitrary packets into a running server and a running
// client over the in-memory transport. The first byte picks the receiver; the
// rest is the packet. Nothing may crash, leak or read out of bounds, and the
// server must keep serving.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/net/memory_transport.h"
#include "engine/net/network_manager.h"
#include "engine/net/sync_field.h"
#include "engine/world.h"

namespace {

// A component with a field of every kind and calls with record, list and
// reference parameters, so that forged calls reach every reader.
class Target : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "Target";
    engine::SyncVar<std::int32_t> number{this, 0};
    engine::SyncVar<std::string> text{this, std::string()};
    engine::SyncVar<engine::Vec3> scale{this, engine::Vec3::One()};
    engine::SyncList<std::string> names{this};

    void CmdTexts(std::vector<std::optional<std::string>> texts) { seen += texts.size(); }
    void CmdRefs(std::vector<Target*> targets, bool flag) {
        seen += targets.size() + (flag ? 1 : 0);
    }
    void TargetLists(std::optional<std::vector<std::vector<engine::Vec2>>> lists, engine::Guid) {
        seen += lists ? lists->size() : 0;
    }
    void RpcNothing() { ++seen; }

    const engine::CallTable* RemoteCalls() const override {
        static const engine::CallTable table(
            "Target", {
                          engine::Command("CmdTexts", &Target::CmdTexts),
                          engine::Command("CmdRefs", &Target::CmdRefs),
                          engine::TargetCall("TargetLists", &Target::TargetLists),
                          engine::ClientCall("RpcNothing", &Target::RpcNothing),
                      });
        return &table;
    }
    std::size_t seen = 0;
};

void Register(engine::NetworkManager& net) {
    net.RegisterTemplate("Player", [](engine::NetworkObject& o) {
        o.AddComponent<Target>();
        o.AddComponent<engine::MatchComponent>();
    });
    net.SetPlayerTemplate("Player");
    net.RegisterTemplate("Target", [](engine::NetworkObject& o) {
        o.AddComponent<engine::MatchComponent>();
        o.AddComponent<Target>();
    });
}

struct Rig {
    engine::MemoryNetwork network;
    engine::ManualClock clock;
    engine::World server{{.headless = true, .clock = &clock}};
    engine::World client{{.clock = &clock}};
    engine::NetworkManager& serverNet = server.EmplaceService<engine::NetworkManager>(server);
    engine::NetworkManager& clientNet = client.EmplaceService<engine::NetworkManager>(client);
    engine::ConnectionId connection = 0;

    Rig() {
        engine::SetLogOutputEnabled(false);
        for (engine::NetworkManager* net : {&serverNet, &clientNet}) {
            Register(*net);
            net->SetTransports([this] { return network.MakeServer(); },
                               [this] { return network.MakeClient(); });
        }
        engine::World::Scope scope(server);
        serverNet.StartServer();
        serverNet.SpawnFromTemplate("Target");
        Reconnect();
    }

    void Step() {
        clock.Advance(0.02);
        client.Step();
        server.Step();
        client.Step();
    }

    // A client kicked for garbage connects again, so every input meets a live pair.
    void Reconnect() {
        if (clientNet.IsClientActive()) return;
        {
            engine::World::Scope scope(client);
            clientNet.StopClient();
            clientNet.StartClient();
        }
        ++connection;
        Step();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: worlds must not outlive the engine's own statics at exit.
    static Rig& rig = *new Rig;
    if (size == 0) return 0;
    std::vector<std::uint8_t> packet(data + 1, data + size);
    if (data[0] & 1) {
        rig.network.InjectToClient(rig.connection, std::move(packet));
    } else {
        rig.network.InjectToServer(rig.connection, std::move(packet));
    }
    rig.Step();
    rig.Reconnect();
    return 0;
}
