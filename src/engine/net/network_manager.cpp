/*
 * Picks the transports that suit the platform and creates, stops and replaces the server and
 * client side of one world. A start asks the side's factory for a transport, hands it to a new
 * side object and drops that object again if it cannot start. Stopping leaves the side object in
 * place, so its last state, such as the close reason, stays readable until the next start. The
 * free functions at the end answer for the current world, with false or null when it has no
 * manager.
 */
#include "engine/net/network_manager.h"

#include "engine/world.h"

#if defined(__EMSCRIPTEN__)
#include "engine/net/browser_transport.h"
#else
#include "engine/net/enet_transport.h"
#include "engine/net/server_transports.h"
#include "engine/net/ws_server_transport.h"
#endif

namespace engine {

NetworkManager::NetworkManager(World& world) : _world(world) {
#if defined(__EMSCRIPTEN__)
    // A page cannot serve; it reaches the server over a WebSocket.
    _serverFactory = [] { return nullptr; };
    _clientFactory = [this] {
        return MakeBrowserClientTransport(WebSocketUrl(serverAddress, port));
    };
#else
    // The factory reads the ports when it is called, not here, so values set any time before
    // StartServer still count.
    _serverFactory = [this]() -> std::unique_ptr<ServerTransport> {
        if (webSocketPort == 0) return MakeEnetServerTransport(port);
        std::vector<std::unique_ptr<ServerTransport> > both;
        both.push_back(MakeEnetServerTransport(port));
        both.push_back(MakeWebSocketServerTransport(webSocketPort));
        return MakeServerTransports(std::move(both));
    };
    _clientFactory = [this] { return MakeEnetClientTransport(serverAddress, port); };
#endif
}

NetworkManager::~NetworkManager() {
    StopClient();
    StopServer();
}

NetworkManager* NetworkManager::Current() {
    World* world = World::TryCurrent();
    return world ? world->FindService<NetworkManager>() : nullptr;
}

void NetworkManager::RegisterTemplate(std::string name, NetTemplates::Builder build) {
    _templates.Register(std::move(name), std::move(build));
}

void NetworkManager::SetTransports(ServerTransportFactory server, ClientTransportFactory client) {
    _serverFactory = std::move(server);
    _clientFactory = std::move(client);
}

bool NetworkManager::StartServer() {
    if (IsServerActive()) return true;
    // A stopped server goes first, together with the transport it owns, before the factory makes a
    // new one for what may be the same port.
    _server.reset();
    auto transport = _serverFactory ? _serverFactory() : nullptr;
    if (!transport) {
        Log::Error("The server has no transport.");
        return false;
    }
    _server = std::make_unique<NetworkServer>(_world, _templates, _playerTemplate,
                                              std::move(transport), limits);
    if (!_server->Start()) {
        Log::Error("The server could not start on port {}.", port);
        _server.reset();
        return false;
    }
    Log::Info("Serving on port {}.", port);
    return true;
}

bool NetworkManager::StartClient() {
    if (IsClientActive()) return true;
    _client.reset();
    auto transport = _clientFactory ? _clientFactory() : nullptr;
    if (!transport) {
        Log::Error("The client has no transport.");
        return false;
    }
    _client = std::make_unique<NetworkClient>(_world, _templates, std::move(transport));
    // The callback is looked up when the connection ends, so clientDisconnected may be set or
    // replaced after StartClient.
    _client->onDisconnected = [this](bool wasConnected) {
        if (clientDisconnected) clientDisconnected(wasConnected);
    };
    if (!_client->Start()) {
        Log::Error("The client could not start connecting to {}:{}.", serverAddress, port);
        _client.reset();
        return false;
    }
    Log::Info("Connecting to {}:{}.", serverAddress, port);
    return true;
}

// Server() keeps returning the same object after this; only the next StartServer replaces it.
void NetworkManager::StopServer() {
    if (_server) _server->Stop();
}

void NetworkManager::StopClient() {
    if (_client) _client->Stop();
}

// NotifyStartServer has already run when the caller gets the object, so anything it needs must be
// set up by the template's builder.
std::shared_ptr<NetworkObject> NetworkManager::SpawnFromTemplate(std::string_view name) {
    if (!IsServerActive()) {
        Log::Warning("Spawn of {} called while the server is not active.", name);
        return nullptr;
    }
    auto object = _templates.Instantiate(name);
    if (object) _server->Spawn(object);
    return object;
}

void NetworkManager::Destroy(NetworkObject& object) {
    if (!IsServerActive()) {
        Log::Warning("Destroy of {} called while the server is not active.", object.TemplateName());
        return;
    }
    _server->Destroy(object);
}

bool IsServerActive() {
    NetworkManager* manager = NetworkManager::Current();
    return manager != nullptr && manager->IsServerActive();
}

bool IsClientActive() {
    NetworkManager* manager = NetworkManager::Current();
    return manager != nullptr && manager->IsClientActive();
}

// The pointer leads into the server object, so it must not be kept across a StartServer that
// replaces a stopped server.
ServerStats* CurrentServerStats() {
    NetworkManager* manager = NetworkManager::Current();
    NetworkServer* server = manager ? manager->Server() : nullptr;
    return server != nullptr && server->IsActive() ? &server->Stats() : nullptr;
}

}  // namespace engine
