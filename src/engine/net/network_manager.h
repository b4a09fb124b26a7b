#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/net/net_templates.h"
#include "engine/net/network_client.h"
#include "engine/net/network_server.h"
#include "engine/net/transport.h"

namespace engine {

class World;

// The networking layer of one world (a world service): the object templates,
// the server endpoint, and the server or client side once started.
//
//   auto& net = world.EmplaceService<NetworkManager>(world);
//   net.RegisterTemplate("Player", [](NetworkObject& o) { o.AddComponent<...>(); });
//   net.SetPlayerTemplate("Player");
//   net.StartServer();   // or net.StartClient()
//
// The transports default to ENet on serverAddress:port (plus a WebSocket
// listener on a server given webSocketPort; a WebSocket in the browser
// build); tests give in-memory ones with SetTransports.
class NetworkManager {
public:
    static constexpr std::uint16_t DefaultPort = 7777;

    explicit NetworkManager(World& world);
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // The manager of the current world, or null.
    [[nodiscard]] static NetworkManager* Current();

    // The server endpoint a client connects to; the port a server listens on
    // (UDP, ENet). In the browser build the client's port is the server's
    // WebSocket port.
    std::string serverAddress = "127.0.0.1";
    std::uint16_t port = DefaultPort;
    // A server also listens for WebSocket clients (browsers) on this TCP
    // port, beside ENet; 0: ENet only.
    std::uint16_t webSocketPort = 0;
    // What one connection may cost the server (read when the server starts).
    ServerLimits limits;

    void RegisterTemplate(std::string name, NetTemplates::Builder build);
    void SetPlayerTemplate(std::string name) { _playerTemplate = std::move(name); }
    [[nodiscard]] const NetTemplates& Templates() const { return _templates; }

    using ServerTransportFactory = std::function<std::unique_ptr<ServerTransport>()>;
    using ClientTransportFactory = std::function<std::unique_ptr<ClientTransport>()>;
    void SetTransports(ServerTransportFactory server, ClientTransportFactory client);

    // Client: runs when the client's connection ends without a Stop (lost,
    // refused, timed out); `wasConnected` tells a lost connection from a
    // failed attempt or a server that said it closes. It runs inside the client's network phase: it
    // may schedule a new StartClient but must not call it there.
    std::function<void(bool wasConnected)> clientDisconnected;

    // False, with a log line, when the transport cannot start.
    bool StartServer();
    bool StartClient();
    void StopServer();
    void StopClient();
    [[nodiscard]] bool IsServerActive() const { return _server && _server->IsActive(); }
    [[nodiscard]] bool IsClientActive() const { return _client && _client->IsActive(); }
    [[nodiscard]] NetworkServer* Server() const { return _server.get(); }
    [[nodiscard]] NetworkClient* Client() const { return _client.get(); }
    // Why the server closed the client's last connection on purpose (None:
    // it did not, or a new connection is up or under way).
    [[nodiscard]] CloseReason ClientCloseReason() const {
        return _client ? _client->LastCloseReason() : CloseReason::None;
    }

    // Server: makes an object from a template and spawns it with no owner.
    // Null, with a log line, when the server is not active or the template unknown.
    std::shared_ptr<NetworkObject> SpawnFromTemplate(std::string_view name);
    // Server: destroys a spawned object at the end of the current step.
    void Destroy(NetworkObject& object);

private:
    World& _world;
    NetTemplates _templates;
    std::string _playerTemplate;
    ServerTransportFactory _serverFactory;
    ClientTransportFactory _clientFactory;
    std::unique_ptr<NetworkServer> _server;
    std::unique_ptr<NetworkClient> _client;
};

// The statistics of the current world's server, or null when it serves not.
[[nodiscard]] ServerStats* CurrentServerStats();

// The server-active and client-active tests of the current world.
[[nodiscard]] bool IsServerActive();
[[nodiscard]] bool IsClientActive();

}  // namespace engine
