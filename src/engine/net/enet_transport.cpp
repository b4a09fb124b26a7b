#include "engine/net/enet_transport.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/net/flat_id_map.h"
#include "engine/net/socket_buffers.h"

namespace engine {

namespace {

constexpr std::size_t MaxConnections = 4095;  // ENet's own limit of peers per host
constexpr enet_uint32 TimeoutMinimumMs = 5000;
constexpr enet_uint32 TimeoutMaximumMs = 15000;
// A client gives up connecting sooner, so that a player learns of a missing
// server in seconds: ENet then stops after the attempt that goes out 3.5 s
// in, at about 7.5 s (four attempts in all).
constexpr enet_uint32 ConnectTimeoutMs = 5000;
// A peer that has heard nothing for this long pings the other side (ENet's
// keep-alive; its default is 500 ms). In a game the turns' own messages
// keep both sides hearing from each other, so most of the default's pings
// would fall in the gaps of a ball's fall, each a ping and its
// acknowledgement; an idle lobby pings a third as often. A lost peer is
// still found by the unanswered ping, at most a second later than with the
// default.
constexpr enet_uint32 PingIntervalMs = 1500;
// Longest sleep, so that ENet's resends and pings keep running when idle.
constexpr Micros MaxWait = 100'000;
// At most this many 10 ms waits for peers to acknowledge a server's stop.
constexpr int StopGraceSteps = 20;
// Services per server poll at most (see EnetServer::Poll), a bound for a
// flood of connections, and the most datagrams one service reads (ENet's
// own batch).
constexpr int MaxServicePasses = 256;
constexpr enet_uint32 DatagramsPerService = 256;
// Free peer slots kept inside ENet's walks above the highest slot in use (see
// EnetServer::FitPeerWalk): at least one batch of connection requests.
constexpr std::size_t FreeSlotsWalked = DatagramsPerService;
// A poll that comes this long after the last read of the socket follows a
// stall (a long step): see EnetServer::PostponeResendsAfterStall. Steps
// start about a millisecond apart under load.
constexpr enet_uint32 StallMs = 4;
// The most a stall postpones resends by.
constexpr enet_uint32 MaxResendPostponeMs = 100;
// Socket buffers the server asks for. The receive buffer holds what arrives
// while a step runs long: at 4,000 connections some 33,000 datagrams a
// second come in, each counted by the kernel at about 1 kB, so 32 MiB holds
// about a second of them (8 MiB overflowed in a ramp's stall of a few steps).
constexpr int ReceiveBufferBytes = 32 * 1024 * 1024;
constexpr int SendBufferBytes = 8 * 1024 * 1024;

bool EnsureEnet() {
    static const bool ready = [] {
        if (enet_initialize() != 0) return false;
        std::atexit(enet_deinitialize);
        return true;
    }();
    return ready;
}

ENetPacket* MakePacket(std::span<const std::uint8_t> bytes) {
    return enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
}

// The bytes of the packets queued to one peer and not yet acknowledged.
// ENet frees a reliable packet once its peer has acknowledged all of it (or
// when the peer is reset); each packet counts itself in when sent and out in
// its free callback, so the figure costs nothing to keep or to read. The
// record outlives its connection while packets still point at it.
class Backlog {
public:
    // Counts the packet in; it counts itself out when ENet frees it.
    void Track(ENetPacket* packet) {
        packet->userData = this;
        packet->freeCallback = &Backlog::Freed;
        _bytes += packet->dataLength;
        ++_packets;
    }
    [[nodiscard]] std::size_t Bytes() const { return _bytes; }
    // The connection is gone: the record goes with its last packet.
    static void Release(Backlog* backlog) {
        if (backlog->_packets == 0) {
            delete backlog;
        } else {
            backlog->_orphaned = true;
        }
    }

private:
    static void Freed(ENetPacket* packet) {
        auto* backlog = static_cast<Backlog*>(packet->userData);
        backlog->_bytes -= packet->dataLength;
        if (--backlog->_packets == 0 && backlog->_orphaned) delete backlog;
    }

    std::size_t _bytes = 0;
    std::size_t _packets = 0;
    bool _orphaned = false;
};

// The packet's bytes as the networking layer's own; the packet is freed.
std::vector<std::uint8_t> TakePacket(ENetPacket* packet) {
    std::vector<std::uint8_t> bytes(packet->data, packet->data + packet->dataLength);
    enet_packet_destroy(packet);
    return bytes;
}

ConnectionId IdOf(const ENetPeer* peer) {
    return static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(peer->data));
}

void SetId(ENetPeer* peer, ConnectionId id) {
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

class EnetServer final : public ServerTransport {
public:
    EnetServer(std::uint16_t port, EnetServiceBudget budget)
        : _port(port), _budget(std::move(budget)) {
        if (!_budget.now) {
            _budget.now = [] {
                return std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
        }
    }
    ~EnetServer() override { Stop(); }

    bool Start() override {
        if (_host != nullptr) return true;
        if (!EnsureEnet()) {
            Log::Error("ENet could not be initialised.");
            return false;
        }
        ENetAddress address{};
        address.host = ENET_HOST_ANY;
        address.port = _port;
        _host = enet_host_create(&address, MaxConnections, 1, 0, 0);
        if (_host == nullptr) {
            Log::Error("Cannot listen on UDP port {}.", _port);
            return false;
        }
        _slots = _host->peerCount;
        _putOff.assign(_slots, {});
        _top = 0;
        _lastRead = enet_time_get();
        _host->peerCount = std::min(_slots, FreeSlotsWalked);
        // ENet asks for 256 kB socket buffers; thousands of clients answering
        // the same step overflow that, and every dropped datagram waits for
        // ENet's resend. The kernel caps the request (net.core.rmem_max and
        // wmem_max) unless the server may go past it (see docs/SERVER.md).
        _buffers =
            GiveSocketBuffers(static_cast<int>(_host->socket), ReceiveBufferBytes, SendBufferBytes);
        WarnOnSmallReceiveBuffer();
        _port = _host->address.port;
        return true;
    }

    void Stop() override {
        if (_host == nullptr) return;
        _peers.ForEach([this](ConnectionId, Peer& peer) {
            enet_peer_disconnect(peer.peer, DisconnectData(CloseReason::ServerClosing));
            Backlog::Release(peer.backlog);
        });
        _peers.Clear();
        // Give the goodbyes a moment to go out and be acknowledged, so that
        // clients learn at once instead of by timeout.
        ENetEvent event;
        for (int i = 0; i < StopGraceSteps && enet_host_service(_host, &event, 10) >= 0; ++i) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            bool connected = false;
            for (std::size_t p = 0; p < _host->peerCount; ++p) {
                connected = connected || _host->peers[p].state != ENET_PEER_STATE_DISCONNECTED;
            }
            if (!connected) break;
        }
        _host->peerCount = _slots;  // ENet frees what it allocated
        // ENet's own counters: UDP payload bytes (its headers included) and datagrams.
        Log::Info("Traffic: sent {} bytes in {} datagrams, received {} bytes in {} datagrams.",
                  _host->totalSentData, _host->totalSentPackets, _host->totalReceivedData,
                  _host->totalReceivedPackets);
        if (_counts.resendPostponements != 0) {
            Log::Info("Resends put off after {} stalls, until what had arrived was read.",
                      _counts.resendPostponements);
        }
        enet_host_destroy(_host);
        _host = nullptr;
    }

    void Poll(std::vector<TransportEvent>& events) override {
        if (_host == nullptr) return;
        // A service reads what has arrived, sends acknowledgements and does
        // ENet's upkeep, and walks every peer slot to do so; the events it
        // queued are then taken without servicing again. Under steady
        // traffic that is one service per poll. A service is cut short at a
        // new or lost connection, or after a full batch of datagrams; then
        // another follows at once, so that a burst of connections is taken
        // in one step instead of a few per step (each step would send every
        // client in the lobby a datagram of the newcomers' player objects),
        // as long as the poll's time budget lasts.
        const Micros started = _budget.now();
        PostponeResendsAfterStall();
        ENetEvent event;
        for (int pass = 0; pass < MaxServicePasses; ++pass) {
            if (pass > 0 && _budget.now() - started >= _budget.micros) break;
            const enet_uint32 receivedBefore = _host->totalReceivedPackets;
            ++_counts.services;
            KeepBandwidthThrottleIdle();
            int got = enet_host_service(_host, &event, 0);
            _lastRead = _host->serviceTime;
            const bool cutShort =
                (got > 0 && event.type != ENET_EVENT_TYPE_RECEIVE) ||
                _host->totalReceivedPackets - receivedBefore >= DatagramsPerService;
            FitPeerWalk();
            for (; got > 0; got = enet_host_check_events(_host, &event)) Take(event, events);
            if (!cutShort) break;
        }
        _counts.serviceMicros += _budget.now() - started;
    }

    void Send(ConnectionId connection, std::vector<std::uint8_t> packet) override {
        SendCopy(connection, packet);
    }

    // ENet copies the bytes into a packet of its own.
    void SendCopy(ConnectionId connection, std::span<const std::uint8_t> packet) override {
        Peer* peer = _peers.Find(connection);
        if (peer == nullptr) return;
        ENetPacket* p = MakePacket(packet);
        if (p == nullptr) return;
        peer->backlog->Track(p);
        if (enet_peer_send(peer->peer, 0, p) != 0) enet_packet_destroy(p);
    }

    [[nodiscard]] std::size_t QueuedBytes(ConnectionId connection) const override {
        const Peer* peer = _peers.Find(connection);
        return peer == nullptr ? 0 : peer->backlog->Bytes();
    }

    void Flush() override {
        if (_host == nullptr) return;
        const Micros started = _budget.now();
        enet_host_flush(_host);
        _counts.flushMicros += _budget.now() - started;
    }

    void SetClosing() override { _closing = true; }
    // The reason the client reads off its disconnect event; a closing
    // server says so for every connection it lets go without one.
    [[nodiscard]] enet_uint32 DisconnectData(CloseReason reason) const {
        if (reason == CloseReason::None && _closing) reason = CloseReason::ServerClosing;
        return ToWire(reason);
    }

    // After what is queued for the peer has gone.
    void Disconnect(ConnectionId connection, CloseReason reason) override {
        Close(connection, reason, enet_peer_disconnect_later);
    }

    // What is queued for the peer is discarded at once: a peer dropped for
    // not reading would otherwise hold it until it timed out.
    void Drop(ConnectionId connection, CloseReason reason) override {
        Close(connection, reason, enet_peer_disconnect);
    }

    [[nodiscard]] std::string PeerAddress(ConnectionId connection) const override {
        const Peer* peer = _peers.Find(connection);
        if (peer == nullptr) return {};
        char text[64] = {};
        if (enet_address_get_host_ip(&peer->peer->address, text, sizeof text) != 0) return {};
        return text;
    }

    void Wait(Micros timeout) override {
        if (_host == nullptr) return;
        const Micros wait = std::min(timeout, MaxWait);
        if (wait <= 0) return;
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        const auto ms = static_cast<enet_uint32>((wait + 999) / 1000);
        (void)enet_socket_wait(_host->socket, &condition, ms);
        _lastRead = enet_time_get();  // watched the socket until now
    }

    void WaitDescriptors(std::vector<WaitDescriptor>& descriptors) const override {
        if (_host != nullptr) descriptors.push_back({static_cast<int>(_host->socket), false});
    }

    // The datagrams are ENet's own counters (32 bits: they wrap, and a
    // step's difference stays right).
    [[nodiscard]] TransportCounts Counts() const override {
        TransportCounts counts = _counts;
        if (_host != nullptr) {
            counts.datagramsRead = _host->totalReceivedPackets;
            counts.datagramsSent = _host->totalSentPackets;
        }
        return counts;
    }

    [[nodiscard]] std::uint16_t Port() const { return _port; }
    [[nodiscard]] std::size_t PeerSlotsWalked() const { return _host ? _host->peerCount : 0; }
    [[nodiscard]] SocketBufferGrant Buffers() const { return _buffers; }

private:
    // Forgets the connection and has ENet end it with `disconnect`, the
    // reason in the disconnect's data.
    void Close(ConnectionId connection, CloseReason reason,
               void (*disconnect)(ENetPeer*, enet_uint32)) {
        Peer* peer = _peers.Find(connection);
        if (peer == nullptr) return;
        SetId(peer->peer, 0);
        disconnect(peer->peer, DisconnectData(reason));
        Backlog::Release(peer->backlog);
        _peers.Erase(connection);
    }

    void WarnOnSmallReceiveBuffer() const {
        // Linux reports twice what it grants, so a report below the request
        // means the cap cut it to less than half.
        if (_buffers.receiveBytes > 0 && _buffers.receiveBytes < ReceiveBufferBytes) {
            Log::Warning(
                "The UDP receive buffer is {} kB, less than the {} kB asked for: with hundreds "
                "of players raise net.core.rmem_max and net.core.wmem_max, or run the server "
                "with CAP_NET_ADMIN (see docs/SERVER.md).",
                _buffers.receiveBytes / 1024, ReceiveBufferBytes / 1024);
        }
    }

    // The host limits no bandwidth (0 both ways when created, never
    // changed), so ENet's bandwidth throttle, due in a service once a
    // second, has nothing to adjust. Left to run it walks every peer to set
    // what is already set, and after any connection came or went it queues
    // a reliable bandwidth-limit command (saying "unlimited" again) to every
    // connected peer: at 4,000 connections as many datagrams and
    // acknowledgements in one step, 50-175 ms long, and part of it resent,
    // as the acknowledgements wait unread behind the step while the next
    // service's send pass runs before its receive (see docs/PERFORMANCE.md,
    // "Where the latency tail came from"). The
    // throttle is kept from coming due, and the recalculation asked by a
    // connect or disconnect is dropped.
    void KeepBandwidthThrottleIdle() {
        _host->bandwidthThrottleEpoch = enet_time_get();
        _host->recalculateBandwidthLimits = 0;
    }

    // A service sends before it reads: its first pass resends every
    // reliable command whose resend timeout has passed, then it reads what
    // arrived. The timeout follows the measured round trip (about 1 ms on
    // loopback, a few with its variance), so after a stall of a few steps
    // every peer's outstanding commands are due at once, though the
    // acknowledgements of most of them have been waiting on the socket all
    // along: thousands of needless datagrams, each drawing an
    // acknowledgement, and the next steps longer still. After a gap since
    // the last read, when the socket has something to read, each connected
    // peer's next resend check is moved to as long after now as the gap
    // lasted (at most MaxResendPostponeMs), as if ENet had not been kept
    // from its socket meanwhile: the waiting acknowledgements are read
    // first, and what is still unacknowledged then goes out that much
    // later. With nothing to read, nothing is postponed: no acknowledgement
    // is waiting and a due resend is a real one. Time spent waiting on the
    // socket (Wait) is no stall: what arrived then is read at once.
    //
    // A peer's resends are put off once for each oldest unacknowledged
    // command: a peer whose oldest command is still the one a stall put off
    // before has acknowledged nothing since, so its packet is really lost
    // (or the peer is) and goes out at its time, however long every step
    // runs and however busy the socket is. A peer that acknowledges between
    // stalls has a new oldest command at each and is put off at each, so a
    // lasting saturation does not resend everything in flight every other
    // poll.
    void PostponeResendsAfterStall() {
        // ENet's times are milliseconds that wrap: compared by difference.
        const enet_uint32 now = enet_time_get();
        const auto gap = static_cast<std::int32_t>(now - _lastRead);
        if (gap < static_cast<std::int32_t>(StallMs)) return;
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(_host->socket, &condition, 0) != 0 ||
            (condition & ENET_SOCKET_WAIT_RECEIVE) == 0)
            return;
        const enet_uint32 until =
            now + std::min(static_cast<enet_uint32>(gap), MaxResendPostponeMs);
        bool any = false;
        for (std::size_t p = 0; p < _host->peerCount; ++p) {
            ENetPeer& peer = _host->peers[p];
            if (peer.state != ENET_PEER_STATE_CONNECTED ||
                enet_list_empty(&peer.sentReliableCommands))
                continue;
            const auto* oldest = reinterpret_cast<const ENetOutgoingCommand*>(
                enet_list_front(&peer.sentReliableCommands));
            PutOff& last = _putOff[p];
            // The sequence number tells a new command from a freed one's
            // memory given again.
            if (last.command == oldest && last.sequence == oldest->reliableSequenceNumber) continue;
            last = {oldest, oldest->reliableSequenceNumber};
            any = true;
            if (static_cast<std::int32_t>(peer.nextTimeout - until) < 0) peer.nextTimeout = until;
        }
        if (any) ++_counts.resendPostponements;
    }

    // ENet walks host->peerCount slots in every service and flush (sending,
    // timeouts, connection requests), allocated or in use. The walk is kept
    // to the highest slot in use plus FreeSlotsWalked free ones: ENet gives
    // a newcomer the lowest free slot, so slots in use stay packed at the
    // bottom, and one service reads at most one batch of requests, so a
    // request always finds a free slot inside the walk. The slots above
    // stay allocated and disconnected, and nothing addresses them: a
    // datagram for a peer id past peerCount is dropped, as for any unknown
    // peer. Checked after every service: slots taken by new requests
    // (ENet's handshake has no event) move the top up, and when the top slot
    // is freed the top is found again from above.
    void FitPeerWalk() {
        const ENetPeer* peers = _host->peers;
        const std::size_t walked = _host->peerCount;
        while (_top < walked && peers[_top].state != ENET_PEER_STATE_DISCONNECTED) ++_top;
        if (_top > 0 && peers[_top - 1].state == ENET_PEER_STATE_DISCONNECTED) {
            // From the walk's end: a request may have landed above a gap.
            std::size_t top = walked;
            while (top > 0 && peers[top - 1].state == ENET_PEER_STATE_DISCONNECTED) --top;
            _top = top;
        }
        _host->peerCount = std::min(_slots, _top + FreeSlotsWalked);
    }

    void Take(const ENetEvent& event, std::vector<TransportEvent>& events) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                const ConnectionId id = _nextId++;
                SetId(event.peer, id);
                _putOff[static_cast<std::size_t>(event.peer - _host->peers)] = {};
                enet_peer_timeout(event.peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
                enet_peer_ping_interval(event.peer, PingIntervalMs);
                _peers.Set(id, {event.peer, new Backlog});
                events.push_back({TransportEvent::Kind::Connected, id, {}});
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const ConnectionId id = IdOf(event.peer);
                if (Peer* peer = _peers.Find(id); peer != nullptr) {
                    Backlog::Release(peer->backlog);
                    _peers.Erase(id);
                    // Only a client's word that it leaves is taken; any other
                    // value (an older client sends 0) is a lost link.
                    const std::uint32_t reason =
                        event.data == TransportEvent::Left ? TransportEvent::Left : 0;
                    events.push_back({TransportEvent::Kind::Disconnected, id, {}, reason});
                }
                SetId(event.peer, 0);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                const ConnectionId id = IdOf(event.peer);
                std::vector<std::uint8_t> bytes = TakePacket(event.packet);
                if (id != 0) events.push_back({TransportEvent::Kind::Data, id, std::move(bytes)});
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    std::uint16_t _port;
    EnetServiceBudget _budget;
    ENetHost* _host = nullptr;
    bool _closing = false;
    // A connection's peer and the count of what is queued to it, found by
    // one lookup in Send.
    struct Peer {
        ENetPeer* peer = nullptr;
        Backlog* backlog = nullptr;
    };
    FlatIdMap<Peer> _peers;
    // Peer slots ENet allocated, and one past the highest in use (see FitPeerWalk).
    std::size_t _slots = 0;
    std::size_t _top = 0;
    ConnectionId _nextId = 1;
    TransportCounts _counts;
    SocketBufferGrant _buffers;
    // ENet's time of the last service (its last read of the socket) or of
    // the end of the last wait on the socket, and for each peer slot the
    // oldest unacknowledged command when a stall last put the peer's
    // resends off (see PostponeResendsAfterStall).
    enet_uint32 _lastRead = 0;
    struct PutOff {
        const ENetOutgoingCommand* command = nullptr;
        enet_uint16 sequence = 0;
    };
    std::vector<PutOff> _putOff;
};

class EnetClient final : public ClientTransport {
public:
    EnetClient(std::string host, std::uint16_t port) : _address(std::move(host)), _port(port) {}
    ~EnetClient() override {
        Disconnect();
        if (_host != nullptr) enet_host_destroy(_host);
    }

    bool Connect() override {
        if (_host != nullptr) return false;
        if (!EnsureEnet()) {
            Log::Error("ENet could not be initialised.");
            return false;
        }
        ENetAddress address{};
        if (enet_address_set_host(&address, _address.c_str()) != 0) {
            Log::Error("Unknown server address {}.", _address);
            return false;
        }
        address.port = _port;
        _host = enet_host_create(nullptr, 1, 1, 0, 0);
        if (_host == nullptr) {
            Log::Error("Cannot open a UDP socket.");
            return false;
        }
        _peer = enet_host_connect(_host, &address, 1, 0);
        if (_peer == nullptr) {
            Log::Error("Cannot connect to {}:{}.", _address, _port);
            return false;
        }
        enet_peer_timeout(_peer, 0, ConnectTimeoutMs, ConnectTimeoutMs);
        enet_peer_ping_interval(_peer, PingIntervalMs);
        return true;
    }

    void Disconnect() override { Close(CloseReason::None); }
    void Leave() override { Close(CloseReason::Left); }

    void Poll(std::vector<TransportEvent>& events) override {
        if (_host == nullptr) return;
        ENetEvent event;
        while (enet_host_service(_host, &event, 0) > 0) {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT:
                    enet_peer_timeout(event.peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
                    events.push_back({TransportEvent::Kind::Connected, 1, {}});
                    break;
                case ENET_EVENT_TYPE_DISCONNECT:
                    _peer = nullptr;
                    events.push_back({TransportEvent::Kind::Disconnected, 1, {}, event.data});
                    break;
                case ENET_EVENT_TYPE_RECEIVE:
                    events.push_back({TransportEvent::Kind::Data, 1, TakePacket(event.packet)});
                    break;
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
        }
    }

    void Send(std::vector<std::uint8_t> packet) override {
        if (_peer == nullptr) return;
        ENetPacket* p = MakePacket(packet);
        if (p != nullptr && enet_peer_send(_peer, 0, p) != 0) enet_packet_destroy(p);
    }

    void Flush() override {
        if (_host != nullptr) enet_host_flush(_host);
    }

    void WaitDescriptors(std::vector<WaitDescriptor>& descriptors) const override {
        if (_host != nullptr) descriptors.push_back({static_cast<int>(_host->socket)});
    }

private:
    // The goodbye goes out once, unacknowledged: the client does not wait.
    void Close(CloseReason reason) {
        if (_peer == nullptr || _host == nullptr) return;
        enet_peer_disconnect(_peer, ToWire(reason));
        enet_host_flush(_host);
        enet_peer_reset(_peer);
        _peer = nullptr;
    }

    std::string _address;
    std::uint16_t _port;
    ENetHost* _host = nullptr;
    ENetPeer* _peer = nullptr;
};

}  // namespace

std::unique_ptr<ServerTransport> MakeEnetServerTransport(std::uint16_t port,
                                                         EnetServiceBudget budget) {
    return std::make_unique<EnetServer>(port, std::move(budget));
}

std::unique_ptr<ClientTransport> MakeEnetClientTransport(std::string host, std::uint16_t port) {
    return std::make_unique<EnetClient>(std::move(host), port);
}

std::uint16_t EnetBoundPort(const ServerTransport& transport) {
    const auto* server = dynamic_cast<const EnetServer*>(&transport);
    return server ? server->Port() : 0;
}

std::size_t EnetPeerSlotsWalked(const ServerTransport& transport) {
    const auto* server = dynamic_cast<const EnetServer*>(&transport);
    return server ? server->PeerSlotsWalked() : 0;
}

int EnetReceiveBufferBytes(const ServerTransport& transport) {
    const auto* server = dynamic_cast<const EnetServer*>(&transport);
    return server ? server->Buffers().receiveBytes : 0;
}

}  // namespace engine
