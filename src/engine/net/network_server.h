#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/net/connection_admission.h"
#include "engine/net/flat_id_map.h"
#include "engine/net/id_set.h"
#include "engine/net/message_tally.h"
#include "engine/net/net_messages.h"
#include "engine/net/net_object.h"
#include "engine/net/net_templates.h"
#include "engine/net/server_limits.h"
#include "engine/net/server_stats.h"
#include "engine/net/transport.h"

namespace engine {

class World;

// The serving side: accepts connections, gives each a player object, spawns
// and destroys objects, decides who sees what by match identifier, and each
// step sends every connection, in one batch: spawns of objects it came to
// see, deltas of objects it sees, the remote calls sent to it in call order,
// and, after the step's deferred removals, destroys.
class NetworkServer final : public detail::NetSide {
public:
    // A connection whose messages are refused this many times is dropped.
    static constexpr int MaxRefusals = 16;
    // A connection that sends more messages than this in one step is dropped.
    static constexpr std::size_t MaxMessagesPerStep = 512;

    NetworkServer(World& world, const NetTemplates& templates, std::string playerTemplate,
                  std::unique_ptr<ServerTransport> transport, ServerLimits limits = {});
    ~NetworkServer() override;
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    [[nodiscard]] bool Start();
    // Runs every connection's departure, then stops serving every object and
    // closes the transport.
    void Stop();
    [[nodiscard]] bool IsActive() const { return _active; }

    // Spawns an object made from a template, owned by a connection or by none.
    void Spawn(const std::shared_ptr<NetworkObject>& object, ConnectionId owner = 0);
    // Destroys a spawned object on every side at the end of the current step.
    void Destroy(NetworkObject& object);

    // Seats held across a lost connection. When a connection is lost (not
    // kicked) and `holder` returns true for its player object, the object
    // stays spawned and seen by everyone else, owned by no connection, until
    // Reattach gives it to a new connection or ReleaseSeat lets it go.
    using SeatHolder = std::function<bool(NetworkObject& player)>;
    void SetSeatHolder(SeatHolder holder) { _seatHolder = std::move(holder); }
    // Makes a held player object the player object of `connection`: the
    // connection's own (fresh) player object is destroyed without a
    // departure notice reaching anyone, and from the next replication the
    // connection sees the held object as its own, with everything of its
    // match. False when `held` is not held or the connection is unknown.
    bool Reattach(ConnectionId connection, NetworkObject& held);
    // Drops a connection as if the transport had lost it: its player's seat
    // may be held (a client that came back on a new connection before the
    // old one timed out here).
    void DropAsLost(ConnectionId connection, std::string_view reason);
    // Lets a held seat go: its departure runs and the object is destroyed.
    void ReleaseSeat(NetworkObject& held);

    [[nodiscard]] std::vector<ConnectionId> Connections() const;
    [[nodiscard]] std::size_t ConnectionCount() const { return _connections.size(); }
    [[nodiscard]] NetworkObject* PlayerObject(ConnectionId connection) const;
    // The network address the connection came from; empty when unknown.
    [[nodiscard]] std::string PeerAddress(ConnectionId connection) const;
    // Whether the connection has been sent the object (as of the last flush).
    [[nodiscard]] bool Sees(ConnectionId connection, NetId object) const;
    // Drops a connection (its departure runs); `reasonKey` names the reason
    // in the statistics, `told` is what its client hears of it.
    void Kick(ConnectionId connection, std::string_view reason,
              std::string_view reasonKey = "kicked", CloseReason told = CloseReason::Kicked);
    [[nodiscard]] ServerTransport& Transport() { return *_transport; }
    [[nodiscard]] const ServerTransport& Transport() const { return *_transport; }
    [[nodiscard]] const ServerLimits& Limits() const { return _limits; }

    // Bytes queued for a connection and not yet acknowledged.
    [[nodiscard]] std::size_t Backlog(ConnectionId connection) const;
    // Past the soft bound: the connection's requests that would be answered
    // at length are to go unanswered until it has read what it was sent.
    [[nodiscard]] bool IsBacklogged(ConnectionId connection) const;
    // The connection did something that keeps it from idling out.
    void NoteActivity(ConnectionId connection);

    // The operator's bounds; set before or while serving.
    ConnectionLimits limits;
    // Who gets in under `limits`, and while draining (ConnectionAdmission).
    [[nodiscard]] ConnectionAdmission& Admission() { return _admission; }
    // While false (the server drains), newcomers are closed at once.
    void SetAcceptingConnections(bool accepting) { _admission.SetAccepting(accepting); }
    [[nodiscard]] bool AcceptingConnections() const { return _admission.Accepting(); }
    // The connections admitted past the limit since the last call, to be
    // pointed at another server (ConnectionAdmission::admitPastLimit).
    [[nodiscard]] std::vector<ConnectionId> TakeOverflow() { return _admission.TakeOverflow(); }
    [[nodiscard]] ServerStats& Stats() { return _stats; }
    [[nodiscard]] const ServerStats& Stats() const { return _stats; }
    // The messages sent so far by what they are (spawns and deltas by
    // template, calls by name): what "messages out" is made of.
    [[nodiscard]] const MessageTally& Tally() const { return _tally; }

    // NetSide
    [[nodiscard]] bool IsServerSide() const override { return true; }
    [[nodiscard]] NetObjects& Objects() override { return _objects; }
    void MarkDirty(NetworkObject& object) override;
    void MatchChanged(NetworkObject& object) override;
    void QueueCall(NetComponent& component, const CallInfo& call,
                   const NetWriter& arguments) override;

    // Phase work (registered with the world by Start).
    void PollNetwork();
    void FlushReplication();
    void FlushCleanup();

private:
    // Laid out by use: what every message queued for the connection reads
    // and writes (its id, the flags, the step's batch, the messages counted
    // this step) on the record's first cache line, the calls' batch and the
    // step's spawns on the second; what changes rarely after them. A step
    // touches the records of thousands of connections, each last read a
    // step or more before: each line is a cache miss.
    struct alignas(64) Connection {
        ConnectionId id = 0;
        // Listed in _touched: it has something to send or reset this step.
        bool touched = false;
        bool viewDirty = true;
        // Admitted past the connection limit only to be sent elsewhere: its
        // messages are not handled.
        bool overflow = false;
        MessageBatch batch;
        std::uint32_t messagesThisStep = 0;
        int refusals = 0;

        MessageBatch calls;
        IdSet<NetId> spawnedThisStep;

        IdSet<NetId> visible;
        std::vector<NetId> pendingDestroys;
        std::shared_ptr<NetworkObject> player;
        Guid view;
        // Its messages in the current one-second window, and the network
        // address it came from.
        ConnectionAdmission::MessageWindow messages;
        std::string address;
        // Game time of the last noted activity, or of its arrival in an
        // owner-only view.
        Micros activeAt = 0;
    };

    void AddConnection(ConnectionId id);
    // `lost`: the transport lost it (a seat may be held), rather than a kick
    // or a shutdown.
    void RemoveConnection(ConnectionId id, bool lost = false);
    void HandlePacket(ConnectionId id, std::span<const std::uint8_t> packet);
    // False when the connection was dropped while handling.
    bool HandleMessage(Connection& connection, std::span<const std::uint8_t> message);
    bool Refuse(ConnectionId id, std::string_view reasonKey, std::string_view why);
    // False when the connection went past its messages-per-second bound.
    bool CountMessage(Connection& connection);
    // Lists the connection for this step's cleanup (once).
    void Touch(Connection& connection);
    // Gives an empty batch a pooled buffer before it is written to.
    MessageBatch& Ready(MessageBatch& batch);
    // Returns a sent or emptied batch's buffer to the pool.
    void Recycle(MessageBatch& batch);
    void DestroyNow(NetworkObject& object);
    [[nodiscard]] Connection* FindConnection(ConnectionId id) const {
        Connection* const* found = _connectionIndex.Find(id);
        return found ? *found : nullptr;
    }
    // Asks for both lines of a connection's record (the step's batch on the
    // first, the calls on the second) a few records before they are used.
    void PrefetchConnection(ConnectionId id) const {
        if (const Connection* record = FindConnection(id)) {
            __builtin_prefetch(record);
            __builtin_prefetch(reinterpret_cast<const char*>(record) + 64);
        }
    }
    // Closes the connections that idled in an owner-only view too long.
    void CloseIdle();
    [[nodiscard]] bool IsOwnerOnly(const Guid& match) const;

    // The match the object is indexed under; the empty one for a global or
    // unindexed object.
    [[nodiscard]] static const Guid& IndexedMatch(const NetworkObject& object) {
        static constexpr Guid None = Guid::Empty();
        return object._indexedMatch != nullptr ? *object._indexedMatch : None;
    }
    // Lists the object for the next flush's visibility pass (once).
    void ListVisibility(NetworkObject& object);
    void Reindex(NetworkObject& object);
    void Unindex(NetworkObject& object);
    void SetView(Connection& connection);
    [[nodiscard]] bool ShouldSee(const Connection& connection, const NetworkObject& object) const;
    void Show(Connection& connection, NetworkObject& object);
    void Hide(Connection& connection, NetworkObject& object);
    // Valid until the next call.
    std::span<const std::uint8_t> FullState(NetworkObject& object);

    World& _world;
    const NetTemplates& _templates;
    std::string _playerTemplate;
    std::unique_ptr<ServerTransport> _transport;
    ServerLimits _limits;
    Micros _nextIdleCheck = 0;
    SeatHolder _seatHolder;
    bool _active = false;
    ServerStats _stats;
    MessageTally _tally;
    ConnectionAdmission _admission{limits, _stats};
    std::vector<std::uint64_t> _phaseHandlers;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    NetObjects _objects;
    NetId _nextNetId = 1;
    std::unordered_map<ConnectionId, Connection> _connections;
    // The same connections by id in a flat table, for the lookups of every
    // step (each observer of each change, each connection sent to); the
    // map's nodes do not move, so the pointers hold until the erase.
    FlatIdMap<Connection*> _connectionIndex;
    // Connections whose view is to be worked out again, and those with calls
    // queued since the last replication: a step visits these rather than
    // every connection (ids of connections gone since are skipped).
    std::vector<ConnectionId> _viewPending;
    std::vector<ConnectionId> _callsPending;
    // Connections the cleanup visits: batches to send, destroys to write,
    // per-step counters to reset. Idle connections cost nothing per step.
    std::vector<ConnectionId> _touched;
    // Objects with changed fields since the last flush, each once (its
    // _dirtyListed flag), with its id so that the flush orders them without
    // reading every object.
    std::vector<std::pair<NetId, NetworkObject*>> _dirtyObjects;
    // Step scratch, kept between steps so that a step allocates nothing.
    std::vector<std::pair<NetId, NetworkObject*>> _dirtyScratch;
    std::vector<NetworkObject*> _changedScratch;
    // Packet buffers of sent batches, handed to the next batches that are
    // written (see Ready): a connection holds a buffer only while it has
    // something queued, and a step's packets cost no allocation.
    std::vector<std::vector<std::uint8_t>> _bufferPool;
    // Objects spawned or moved to another match since the last flush, each
    // once (its _visibilityListed flag): a list, not a hash set's node per
    // spawn.
    std::vector<NetworkObject*> _visibilityDirty;
    // The objects of each match, unordered (a vector: a room's 22 objects cost
    // 8 bytes each rather than a hash node).
    std::unordered_map<Guid, std::vector<NetworkObject*>> _byMatch;
    std::unordered_set<NetworkObject*> _globals;
    // The connections of each view: a room's two members in the set's own
    // bytes (an IdSet), not two hash nodes and a bucket array.
    std::unordered_map<Guid, IdSet<ConnectionId>> _connectionsByView;
    // The full states written this step, each once however many connections
    // it is spawned to: their bytes one after another in one buffer that
    // keeps its room from step to step (a spawn allocates nothing for them),
    // found by object.
    struct StateBytes {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    std::unordered_map<NetId, StateBytes> _fullStateCache;
    std::vector<std::uint8_t> _fullStateBytes;
    NetWriter _stateWriter;
    // Counts the cleanups: an object's _shownAt equal to it was spawned to
    // some connection since the last one.
    std::uint16_t _cleanups = 1;
    // The flush's scratch lists, kept between steps so that a step
    // allocates nothing for them.
    std::vector<ConnectionId> _viewScratch;
    std::vector<ConnectionId> _idScratch;
    std::vector<NetworkObject*> _objectScratch;
    std::vector<TransportEvent> _events;
    NetWriter _deltaWriter;
};

}  // namespace engine
