/*
 * Carries packets and connection events between a server end and client ends inside one process,
 * through queues in a shared state. Sending appends to the other end's inbox, and nothing is seen
 * there until that end polls. Connecting creates a client record under a new id, losing the
 * connection goes through DropBoth, and the record itself lasts until the client end is destroyed.
 * The state has no locks, so its ends must not be used from several threads at once.
 */
#include "engine/net/memory_transport.h"

#include "engine/log.h"

namespace engine {

// Held by shared pointer from the network and from both kinds of end, so an end may outlive the
// MemoryNetwork that made it.
struct MemoryNetwork::State {
    bool listening = false;
    bool closing = false;
    std::deque<TransportEvent> serverInbox;
    struct Client {
        bool connected = false;
        std::string address;
        std::deque<TransportEvent> inbox;
        // Bytes of the server's packets in the inbox: sent, not yet read.
        std::size_t unread = 0;
    };
    std::unordered_map<ConnectionId, Client> clients;
    // Starts at 1 because a MemoryClient holds 0 until it connects.
    ConnectionId nextId = 1;
    std::uint64_t bytes = 0;
    std::uint64_t packets = 0;

    // `clientReason`: what the server said to the client; a closing server
    // says so when it gives no other reason.
    void DropBoth(ConnectionId id, bool tellServer, std::uint32_t serverReason = 0,
                  CloseReason clientReason = CloseReason::None) {
        auto it = clients.find(id);
        // A connection is dropped once: later calls return here, so neither end hears a second
        // Disconnected from it.
        if (it == clients.end() || !it->second.connected) return;
        it->second.connected = false;
        if (clientReason == CloseReason::None && closing) clientReason = CloseReason::ServerClosing;
        // Queued behind packets already sent, which the client therefore still reads first. On the
        // client side the connection is numbered 1, whatever its id on the server.
        it->second.inbox.push_back(
            {TransportEvent::Kind::Disconnected, 1, {}, ToWire(clientReason)});
        if (tellServer)
            serverInbox.push_back({TransportEvent::Kind::Disconnected, id, {}, serverReason});
    }
};

namespace {

class MemoryServer final : public ServerTransport {
public:
    explicit MemoryServer(std::shared_ptr<MemoryNetwork::State> state) : _state(std::move(state)) {}
    ~MemoryServer() override { Stop(); }

    bool Start() override {
        _state->listening = true;
        return true;
    }
    void SetClosing() override { _state->closing = true; }
    void Stop() override {
        // The destructor calls Stop too; after an explicit Stop that second call ends here.
        if (!_state->listening) return;
        _state->listening = false;
        // DropBoth only marks the records and leaves the map as it is, so this walk stays valid
        // and clients can still poll their last event.
        for (auto& [id, client] : _state->clients)
            _state->DropBoth(id, false, 0, CloseReason::ServerClosing);
        _state->serverInbox.clear();
    }
    void Poll(std::vector<TransportEvent>& events) override {
        while (!_state->serverInbox.empty()) {
            events.push_back(std::move(_state->serverInbox.front()));
            _state->serverInbox.pop_front();
        }
    }
    void Send(ConnectionId connection, std::vector<std::uint8_t> packet) override {
        auto it = _state->clients.find(connection);
        if (it == _state->clients.end() || !it->second.connected) return;
        _state->bytes += packet.size();
        ++_state->packets;
        // Must come before the packet is moved into the inbox, while its size can still be read.
        it->second.unread += packet.size();
        it->second.inbox.push_back({TransportEvent::Kind::Data, 1, std::move(packet)});
    }
    void Disconnect(ConnectionId connection, CloseReason reason) override {
        _state->DropBoth(connection, false, 0, reason);
    }
    [[nodiscard]] std::string PeerAddress(ConnectionId connection) const override {
        auto it = _state->clients.find(connection);
        return it == _state->clients.end() ? std::string() : it->second.address;
    }
    [[nodiscard]] std::size_t QueuedBytes(ConnectionId connection) const override {
        auto it = _state->clients.find(connection);
        // A dropped connection counts as 0 even when its client has packets left to read.
        return it == _state->clients.end() || !it->second.connected ? 0 : it->second.unread;
    }

private:
    std::shared_ptr<MemoryNetwork::State> _state;
};

class MemoryClient final : public ClientTransport {
public:
    MemoryClient(std::shared_ptr<MemoryNetwork::State> state, std::string address)
        : _state(std::move(state)), _address(std::move(address)) {}
    // A client end that is gone takes its record with it, so that a long run
    // of connections does not grow the network.
    ~MemoryClient() override {
        // Has to precede the erase: DropBoth needs the record to tell the server that the client
        // is gone.
        Disconnect();
        if (_id != 0) _state->clients.erase(_id);
    }

    bool Connect() override {
        // The id is kept after a disconnect, so a client end connects once; a new connection takes
        // a new end.
        if (_id != 0) return false;
        _id = _state->nextId++;
        auto& client = _state->clients[_id];
        client.address = _address;
        // With no server listening the call still succeeds, and the refusal arrives at the next
        // Poll as a Disconnected event. The record stays unconnected, so the server hears nothing
        // of it.
        if (!_state->listening) {
            client.inbox.push_back({TransportEvent::Kind::Disconnected, 1, {}});
            return true;
        }
        client.connected = true;
        client.inbox.push_back({TransportEvent::Kind::Connected, 1, {}});
        _state->serverInbox.push_back({TransportEvent::Kind::Connected, _id, {}});
        return true;
    }
    void Disconnect() override {
        if (_id != 0) _state->DropBoth(_id, true);
    }
    void Leave() override {
        if (_id != 0) _state->DropBoth(_id, true, TransportEvent::Left);
    }
    void Poll(std::vector<TransportEvent>& events) override {
        auto it = _state->clients.find(_id);
        if (it == _state->clients.end()) return;
        while (!it->second.inbox.empty()) {
            events.push_back(std::move(it->second.inbox.front()));
            it->second.inbox.pop_front();
        }
        // The loop has emptied the inbox, so nothing sent is left unread.
        it->second.unread = 0;
    }
    void Send(std::vector<std::uint8_t> packet) override {
        auto it = _state->clients.find(_id);
        if (it == _state->clients.end() || !it->second.connected) return;
        _state->bytes += packet.size();
        ++_state->packets;
        _state->serverInbox.push_back({TransportEvent::Kind::Data, _id, std::move(packet)});
    }

private:
    std::shared_ptr<MemoryNetwork::State> _state;
    std::string _address;
    ConnectionId _id = 0;
};

}  // namespace

MemoryNetwork::MemoryNetwork() : _state(std::make_shared<State>()) {}
MemoryNetwork::~MemoryNetwork() = default;

std::unique_ptr<ServerTransport> MemoryNetwork::MakeServer() {
    return std::make_unique<MemoryServer>(_state);
}

std::unique_ptr<ClientTransport> MemoryNetwork::MakeClient(std::string address) {
    return std::make_unique<MemoryClient>(_state, std::move(address));
}

// Only the client learns of this loss, without the packets it had not read; the server gets no
// event and its later sends are discarded.
void MemoryNetwork::VanishForClient(ConnectionId connection) {
    auto it = _state->clients.find(connection);
    if (it != _state->clients.end()) it->second.inbox.clear();
    _state->DropBoth(connection, false);
}

void MemoryNetwork::Vanish(ConnectionId connection) {
    auto it = _state->clients.find(connection);
    if (it != _state->clients.end()) {
        it->second.inbox.clear();
        it->second.unread = 0;
    }
    // Only Data goes: a Connected event still waiting stays, so the server sees the connection
    // begin before it sees it end. Clearing comes before DropBoth, which would otherwise have its
    // new client event wiped.
    std::erase_if(_state->serverInbox, [connection](const TransportEvent& e) {
        return e.connection == connection && e.kind == TransportEvent::Kind::Data;
    });
    _state->DropBoth(connection, true);
}

// Unlike Vanish, leaves the client's inbox alone and gives the server Misbehaved as the reason.
void MemoryNetwork::BreakBound(ConnectionId connection) {
    std::erase_if(_state->serverInbox, [connection](const TransportEvent& e) {
        return e.connection == connection && e.kind == TransportEvent::Kind::Data;
    });
    _state->DropBoth(connection, true, TransportEvent::Misbehaved);
}

// Skips the connection check and the traffic counters of Send, so a packet can arrive under an id
// that was never connected.
void MemoryNetwork::InjectToServer(ConnectionId connection, std::vector<std::uint8_t> packet) {
    _state->serverInbox.push_back({TransportEvent::Kind::Data, connection, std::move(packet)});
}

void MemoryNetwork::InjectToClient(ConnectionId connection, std::vector<std::uint8_t> packet) {
    auto it = _state->clients.find(connection);
    if (it != _state->clients.end()) {
        it->second.inbox.push_back({TransportEvent::Kind::Data, 1, std::move(packet)});
    }
}

std::uint64_t MemoryNetwork::BytesSent() const { return _state->bytes; }
// Includes ends that are disconnected or were refused, until they are destroyed.
std::size_t MemoryNetwork::ClientEnds() const { return _state->clients.size(); }
std::uint64_t MemoryNetwork::PacketsSent() const { return _state->packets; }

}  // namespace engine
