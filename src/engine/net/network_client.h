#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/net_messages.h"
#include "engine/net/net_object.h"
#include "engine/net/net_templates.h"
#include "engine/net/transport.h"

namespace engine {

class World;

// The connecting side: receives spawns, states, calls and destroys of the
// objects it sees, and sends the commands of its own objects once per step.
class NetworkClient final : public detail::NetSide {
public:
    NetworkClient(World& world, const NetTemplates& templates,
                  std::unique_ptr<ClientTransport> transport);
    ~NetworkClient() override;
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    [[nodiscard]] bool Start();
    void Stop();
    // Active from Start until stopped or disconnected.
    [[nodiscard]] bool IsActive() const { return _active; }
    [[nodiscard]] bool IsConnected() const { return _connected; }
    [[nodiscard]] NetworkObject* LocalPlayer() const { return _localPlayer; }
    // Runs once the connection ends by itself (not by Stop), after the
    // client's objects are gone; true when a connection that was up was
    // lost (false too when the server closed it on purpose).
    std::function<void(bool wasConnected)> onDisconnected;
    // Why the server closed the connection, when it said; None while it is
    // up, after a lost link or a failed attempt.
    [[nodiscard]] CloseReason LastCloseReason() const { return _closeReason; }

    // NetSide
    [[nodiscard]] bool IsServerSide() const override { return false; }
    [[nodiscard]] NetObjects& Objects() override { return _objects; }
    void MarkDirty(NetworkObject&) override {}
    void MatchChanged(NetworkObject&) override {}
    void QueueCall(NetComponent& component, const CallInfo& call,
                   const NetWriter& arguments) override;

    void PollNetwork();
    void FlushCommands();

private:
    void HandlePacket(std::span<const std::uint8_t> packet);
    void HandleMessage(std::span<const std::uint8_t> message);
    void HandleSpawn(NetReader& reader);
    void HandleDestroy(NetReader& reader);
    void HandleState(NetReader& reader);
    void HandleCall(NetReader& reader);
    void Refuse(std::string_view why);
    void ClearObjects();

    World& _world;
    const NetTemplates& _templates;
    std::unique_ptr<ClientTransport> _transport;
    bool _active = false;
    bool _connected = false;
    CloseReason _closeReason = CloseReason::None;
    std::vector<std::uint64_t> _phaseHandlers;
    NetObjects _objects;
    NetworkObject* _localPlayer = nullptr;
    MessageBatch _outgoing;
    std::vector<TransportEvent> _events;
};

}  // namespace engine
