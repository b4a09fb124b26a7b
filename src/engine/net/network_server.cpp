/*
 * Runs the serving side of a world: it admits connections, runs the commands they send, and tracks
 * which connection owns and sees each spawned object. Start hooks the server into three phases of
 * the world's step, and PollNetwork turns transport events into connection changes and command
 * calls. Spawns, changes and outgoing calls are mostly only noted in lists for later in the step,
 * with flags on objects and connections to avoid double entries, so a flag and its list must
 * change together. Handling a message can remove the connection it came from, so code looks
 * connections up again by id after such a step.
 */
#include "engine/net/network_server.h"

#include <algorithm>
#include <utility>

#include "engine/world.h"

namespace engine {

NetworkServer::NetworkServer(World& world, const NetTemplates& templates,
                             std::string playerTemplate, std::unique_ptr<ServerTransport> transport,
                             ServerLimits serverLimits)
    : _world(world),
      _templates(templates),
      _playerTemplate(std::move(playerTemplate)),
      _transport(std::move(transport)),
      _limits(std::move(serverLimits)) {}

namespace {
// How often connections are checked for idling (game time).
constexpr Micros IdleCheckInterval = 1'000'000;
}  // namespace

// Stop removes the phase handlers, which capture this. Destroys already deferred to the end of the
// step stay with the world, but they hold _alive only weakly and do nothing once it is gone.
NetworkServer::~NetworkServer() {
    Stop();
    *_alive = false;
}

// The transport starts before anything is hooked into the world, so a failed start leaves nothing
// to undo. The handler ids are kept because Stop needs them to unhook.
bool NetworkServer::Start() {
    if (_active) return true;
    if (!_transport || !_transport->Start()) return false;
    _active = true;
    _phaseHandlers.push_back(_world.AddPhaseHandler(Phase::Network, [this] { PollNetwork(); }));
    _phaseHandlers.push_back(
        _world.AddPhaseHandler(Phase::Replicate, [this] { FlushReplication(); }));
    _phaseHandlers.push_back(_world.AddPhaseHandler(Phase::Cleanup, [this] { FlushCleanup(); }));
    return true;
}

void NetworkServer::Stop() {
    if (!_active) return;
    World::Scope scope(_world);
    // Clients are told that the server closes, not that their link broke.
    _transport->SetClosing();
    std::vector<ConnectionId> ids = Connections();
    // Sorted so that departures run in id order, whatever order the map yields.
    std::sort(ids.begin(), ids.end());
    for (ConnectionId id : ids) {
        _transport->Disconnect(id, CloseReason::ServerClosing);
        RemoveConnection(id);
    }
    // These shared pointers keep the objects alive through the callbacks and past
    // _objects.Clear(), because the dirty and visibility lists below still point to them with raw
    // pointers.
    std::vector<std::shared_ptr<NetworkObject>> remaining;
    for (const auto& [id, object] : _objects.All()) remaining.push_back(object);
    for (const auto& object : remaining) object->NotifyStopServer();
    // RemoveConnection may have deferred a DestroyNow for a player above; the mark makes that
    // later call return at once.
    for (const auto& object : remaining) object->_destroyed = true;
    _objects.Clear();
    // The flags are reset along with the lists. With _dirtyListed left true, MarkDirty would take
    // the object for listed and skip it.
    for (auto& [id, object] : _dirtyObjects) {
        object->_dirtyListed = false;
        object->_dirtyComponents = 0;
    }
    _dirtyObjects.clear();
    for (NetworkObject* object : _visibilityDirty) object->_visibilityListed = false;
    _visibilityDirty.clear();
    _byMatch.clear();
    _globals.clear();
    _transport->Flush();
    _transport->Stop();
    for (std::uint64_t handler : _phaseHandlers) _world.RemovePhaseHandler(handler);
    _phaseHandlers.clear();
    _active = false;
}

// A net id other than 0 marks an object that was spawned before, so a repeated Spawn is ignored
// without a log line. An owner of 0 means that no client owns the object.
void NetworkServer::Spawn(const std::shared_ptr<NetworkObject>& object, ConnectionId owner) {
    if (!object || object->_netId != 0) return;
    if (!_active) {
        Log::Warning("Spawn of {} called while the server is not active.", object->TemplateName());
        return;
    }
    object->_netId = _nextNetId++;
    object->_side = this;
    object->_owner = owner;
    for (std::size_t i = 0; i < object->ComponentCount(); ++i)
        object->ComponentAt(i)->ClearChanges();
    _objects.Add(object);
    ListVisibility(*object);
    // The object is only listed for visibility so far and has no observers yet. A call to
    // observers made in this callback therefore reaches nobody, while a Target call is queued for
    // a connected owner.
    object->NotifyStartServer();
}

// Removal waits for the end of the step, so code that runs later in the same step can still use
// the object. _destroyRequested makes a second request in that time do nothing, and also keeps
// Reattach from handing the object to a client.
void NetworkServer::Destroy(NetworkObject& object) {
    if (!object.IsSpawned() || object._side != this || object._destroyRequested) return;
    object._destroyRequested = true;
    std::weak_ptr<bool> alive = _alive;
    std::weak_ptr<NetworkObject> weak = object.weak_from_this();
    _world.DeferToEndOfStep([this, alive, weak] {
        auto target = weak.lock();
        if (!alive.expired() && target) DestroyNow(*target);
    });
}

void NetworkServer::DestroyNow(NetworkObject& object) {
    if (object._destroyed || object._side != this) return;
    // Removing the object from _objects may drop the last other reference to it, so this one keeps
    // it valid until the method returns.
    auto keep = object.shared_from_this();
    // Runs while the observers are still listed, so a last call made in the callback can still be
    // queued for them.
    object.NotifyStopServer();
    for (ConnectionId id : object._observers) {
        Connection* observer = FindConnection(id);
        if (observer == nullptr) continue;
        observer->visible.erase(object._netId);
        observer->pendingDestroys.push_back(object._netId);
        Touch(*observer);
    }
    object._observers.clear();
    Unindex(object);
    object._dirtyComponents = 0;
    // The list holds raw pointers, so an entry left behind would dangle once the object is freed.
    // The flag saves the search for objects that are not listed.
    if (std::exchange(object._dirtyListed, false)) {
        std::erase_if(_dirtyObjects, [&](const auto& entry) { return entry.second == &object; });
    }
    if (std::exchange(object._visibilityListed, false)) std::erase(_visibilityDirty, &object);
    object._destroyed = true;
    // Only a connection's own objects can be its player object.
    if (Connection* owner = FindConnection(object.Owner());
        owner != nullptr && owner->player.get() == &object) {
        owner->player.reset();
    }
    _objects.Remove(object._netId);
}

std::vector<ConnectionId> NetworkServer::Connections() const {
    std::vector<ConnectionId> ids;
    ids.reserve(_connections.size());
    for (const auto& [id, connection] : _connections) ids.push_back(id);
    return ids;
}

NetworkObject* NetworkServer::PlayerObject(ConnectionId connection) const {
    const Connection* found = FindConnection(connection);
    return found == nullptr ? nullptr : found->player.get();
}

std::string NetworkServer::PeerAddress(ConnectionId connection) const {
    auto it = _connections.find(connection);
    return it == _connections.end() ? std::string() : it->second.address;
}

std::size_t NetworkServer::Backlog(ConnectionId connection) const {
    return _transport->QueuedBytes(connection);
}

// A queue of exactly backlogSoftBytes does not count as backlogged yet.
bool NetworkServer::IsBacklogged(ConnectionId connection) const {
    return Backlog(connection) > _limits.backlogSoftBytes;
}

// Restarts the idle clock that CloseIdle reads. HandlePacket does not restart it for incoming
// messages, so whatever counts as activity has to call this.
void NetworkServer::NoteActivity(ConnectionId connection) {
    if (Connection* found = FindConnection(connection)) found->activeAt = _world.TimeMicros();
}

bool NetworkServer::IsOwnerOnly(const Guid& match) const {
    return std::find(_limits.ownerOnlyMatches.begin(), _limits.ownerOnlyMatches.end(), match) !=
           _limits.ownerOnlyMatches.end();
}

// Looks only at connections whose view is one of the ownerOnlyMatches, about once per second of
// game time; an idleMicros of 0 or less turns it off. With idleMicros at 60,000,000 and activeAt
// at 5,000,000, the connection is closed by the first check at or after 65,000,000.
void NetworkServer::CloseIdle() {
    const Micros now = _world.TimeMicros();
    if (_limits.idleMicros <= 0 || now < _nextIdleCheck) return;
    _nextIdleCheck = now + IdleCheckInterval;
    // Collected first, because Kick erases the connection from the very set that is being walked
    // here. Should a match be listed twice, the second Kick for an id finds no connection and
    // returns.
    std::vector<ConnectionId> idle;
    for (const Guid& match : _limits.ownerOnlyMatches) {
        auto viewers = _connectionsByView.find(match);
        if (viewers == _connectionsByView.end()) continue;
        for (ConnectionId id : viewers->second) {
            const Connection* viewer = FindConnection(id);
            if (viewer != nullptr && now - viewer->activeAt >= _limits.idleMicros)
                idle.push_back(id);
        }
    }
    std::sort(idle.begin(), idle.end());
    for (ConnectionId id : idle) {
        Kick(id, fmt::format("idle for {} s", MicrosToSeconds(_limits.idleMicros)), "idle",
             CloseReason::Idle);
    }
}

bool NetworkServer::Sees(ConnectionId connection, NetId object) const {
    const Connection* found = FindConnection(connection);
    return found != nullptr && found->visible.contains(object);
}

// Frees the Connection, so a caller must not use a reference to it afterwards. The player is
// destroyed rather than held, unlike in DropAsLost.
void NetworkServer::Kick(ConnectionId connection, std::string_view reason,
                         std::string_view reasonKey, CloseReason told) {
    if (FindConnection(connection) == nullptr) return;
    Log::Warning("Dropping connection {}: {}.", connection, reason);
    ServerStats::Add(_stats.droppedConnections, reasonKey);
    _transport->Drop(connection, told);
    RemoveConnection(connection);
}

// ---- events ------------------------------------------------------------------

void NetworkServer::PollNetwork() {
    // Runs before the poll, so a message that arrives in this step comes too late to save an idle
    // connection.
    CloseIdle();
    _events.clear();
    _transport->Poll(_events);
    for (TransportEvent& event : _events) {
        switch (event.kind) {
            case TransportEvent::Kind::Connected:
                AddConnection(event.connection);
                break;
            case TransportEvent::Kind::Disconnected:
                // If the connection was already removed, by a Kick for instance, nothing is logged
                // or counted again and RemoveConnection returns at once.
                if (event.reason == TransportEvent::Misbehaved) {
                    // Dropped for misbehaving: its player departs at once,
                    // like any kicked one; no seat is held for it.
                    if (_connections.contains(event.connection)) {
                        Log::Warning("Dropping connection {}: it broke a bound of its transport.",
                                     event.connection);
                        ServerStats::Add(_stats.droppedConnections, "transport");
                    }
                    RemoveConnection(event.connection);
                } else if (event.reason == TransportEvent::Left) {
                    // Its client said it leaves: nobody waits for its return.
                    if (_connections.contains(event.connection))
                        Log::Info("Connection {} closed by its client.", event.connection);
                    RemoveConnection(event.connection);
                } else {
                    // Neither side ended this link on purpose, so it counts as lost and
                    // _seatHolder may keep the player for the client's return.
                    RemoveConnection(event.connection, true);
                }
                break;
            case TransportEvent::Kind::Data:
                HandlePacket(event.connection, event.data);
                break;
        }
    }
}

void NetworkServer::AddConnection(ConnectionId id) {
    if (_connections.find(id) != _connections.end()) return;
    std::string address = _transport->PeerAddress(id);
    // The count does not include the new connection yet: the first one is decided with 0.
    const ConnectionAdmission::Verdict verdict =
        _admission.Decide(id, _connections.size(), address);
    if (verdict == ConnectionAdmission::Verdict::TurnAway) {
        _transport->Disconnect(
            id, _admission.Accepting() ? CloseReason::ServerFull : CloseReason::ServerClosing);
        return;
    }
    Connection& connection = _connections[id];
    // The index stores the address of the map's element, so elements must stay in place while
    // others come and go, and both entries must be removed together.
    _connectionIndex.Set(id, &connection);
    connection.id = id;
    connection.messages.start = _world.TimeMicros();
    // Paired with the Closed call in RemoveConnection, under the same address. It has to come
    // before the address is moved into the connection.
    _admission.Opened(address);
    // An overflow connection is kept open, but HandlePacket drops whatever it sends after counting
    // the bytes.
    connection.overflow = verdict == ConnectionAdmission::Verdict::AdmitToMoveOn;
    connection.address = std::move(address);
    ++_stats.connectionsOpened;
    connection.activeAt = _world.TimeMicros();
    _viewPending.push_back(id);
    Log::Event("connection.opened", {{"connection", id}, {"address", connection.address}},
               "Connection {} connected.", id);
    if (_playerTemplate.empty()) return;
    auto player = _templates.Instantiate(_playerTemplate);
    if (!player) return;
    // Set before Spawn, so that PlayerObject and MatchChanged already recognise the player while
    // its start callbacks run.
    connection.player = player;
    Spawn(player, id);
}

void NetworkServer::RemoveConnection(ConnectionId id, bool lost) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    Log::Event("connection.closed", {{"connection", id}}, "Connection {} left.", id);
    ++_stats.connectionsClosed;
    _admission.Closed(it->second.address);
    // The connection goes first, so that nothing of its departure is queued
    // for it; then the server stops serving its player object.
    std::shared_ptr<NetworkObject> player = std::move(it->second.player);
    for (NetId seen : it->second.visible) {
        if (NetworkObject* object = _objects.Find(seen)) object->_observers.erase(id);
    }
    auto view = _connectionsByView.find(it->second.view);
    if (view != _connectionsByView.end()) view->second.erase(id);
    // The index entry goes before the element it points to, so a lookup cannot return a freed
    // connection.
    _connectionIndex.Erase(id);
    _connections.erase(it);
    if (!player || player->IsDestroyed() || player->_destroyRequested) return;
    // Asked only for a lost link and a player that is not already on its way out. A held object
    // stays spawned with owner 0 until Reattach or ReleaseSeat takes it up.
    if (lost && _seatHolder && _seatHolder(*player)) {
        player->_held = true;
        player->_owner = 0;
        return;
    }
    player->NotifyStopServer();
    Destroy(*player);
}

// Gives a held object back to a returning client, or returns false with nothing changed. Say
// connection 7 came back with fresh player 9 while object 3 is held: 3 becomes its player with
// owner 7, and 9 loses its owner and is destroyed at the end of the step.
bool NetworkServer::Reattach(ConnectionId connection, NetworkObject& held) {
    auto it = _connections.find(connection);
    if (it == _connections.end() || !held._held || !held.IsSpawned() || held._side != this ||
        held._destroyRequested) {
        return false;
    }
    Connection& target = it->second;
    std::shared_ptr<NetworkObject> fresh = std::move(target.player);
    held._held = false;
    held._owner = connection;
    target.player = held.shared_from_this();
    if (fresh && fresh.get() != &held && !fresh->IsDestroyed()) {
        // The fresh object never took part in anything that others see; it
        // goes as a held one would, its calls dropped.
        fresh->_held = true;
        fresh->_owner = 0;
        fresh->NotifyStopServer();
        Destroy(*fresh);
    }
    // The held object is shown to its new owner anew, flagged as its own.
    if (target.visible.erase(held._netId) != 0) held._observers.erase(connection);
    // The player object has changed, so the connection is listed to have its view worked out
    // again, as MatchChanged does.
    target.viewDirty = true;
    _viewPending.push_back(connection);
    ListVisibility(held);
    return true;
}

// Treats the connection as if its link had broken: the client is told no reason,
// droppedConnections does not count it, and its player may be held.
void NetworkServer::DropAsLost(ConnectionId connection, std::string_view reason) {
    if (_connections.find(connection) == _connections.end()) return;
    Log::Info("Dropping connection {}: {}.", connection, reason);
    _transport->Disconnect(connection, CloseReason::None);
    RemoveConnection(connection, true);
}

// Ends the wait for a client that did not return. Objects that are not held are left alone, and so
// is one whose destroy is already under way.
void NetworkServer::ReleaseSeat(NetworkObject& held) {
    if (!held._held || !held.IsSpawned() || held._side != this || held._destroyRequested) return;
    held.NotifyStopServer();
    Destroy(held);
}

void NetworkServer::HandlePacket(ConnectionId id, std::span<const std::uint8_t> packet) {
    // The flat index, not the map: a lookup per message, on the hot path.
    const Connection* connection = FindConnection(id);
    if (connection == nullptr) return;
    _stats.bytesIn += packet.size();
    if (connection->overflow) return;
    bool connected = true;
    // The callback returns false only once the connection is gone. The connected flag keeps that
    // early stop from being refused as broken framing below.
    const bool framed = ForEachMessage(packet, [&](std::span<const std::uint8_t> message) {
        // A message may end its own connection: looked up again for each.
        Connection* found = FindConnection(id);
        if (found == nullptr) {
            connected = false;
            return false;
        }
        Touch(*found);
        ++_stats.messagesIn;
        // Counted before the comparison, so exactly MaxMessagesPerStep messages pass and the next
        // one ends the connection.
        if (++found->messagesThisStep > MaxMessagesPerStep) {
            Kick(id, "too many messages in one step", "messages_per_step");
            connected = false;
            return false;
        }
        if (!CountMessage(*found)) {
            connected = false;
            return false;
        }
        connected = HandleMessage(*found, message);
        return connected;
    });
    if (connected && !framed) Refuse(id, "framing", "broken message framing");
}

// On false the connection has been kicked, and the reference passed in is no longer valid.
bool NetworkServer::CountMessage(Connection& connection) {
    if (_admission.CountMessage(connection.messages, _world.TimeMicros())) return true;
    Kick(connection.id, "too many messages in one second", "messages_per_second");
    return false;
}

// The result tells whether the connection still exists, not whether the message was accepted.
// MaxRefusals refusals are tolerated and the one after that kicks, so the caller goes on with the
// next message until then.
bool NetworkServer::Refuse(ConnectionId id, std::string_view reasonKey, std::string_view why) {
    Connection* found = FindConnection(id);
    if (found == nullptr) return false;
    Log::Warning("Refused a message from connection {}: {}.", id, why);
    ServerStats::Add(_stats.refusalsByReason, reasonKey);
    if (++found->refusals > MaxRefusals) {
        Kick(id, "too many refused messages", "refusals");
        return false;
    }
    return true;
}

// Lists the connection once, by id rather than by pointer, because it may be removed before the
// list is read.
void NetworkServer::Touch(Connection& connection) {
    if (connection.touched) return;
    connection.touched = true;
    _touched.push_back(connection.id);
}

namespace {
// Pooled packet buffers larger than this are let go (a whole board, a room
// list): the pool keeps what the common small packets need.
constexpr std::size_t PooledBufferBytes = 2048;
// At most this many are kept: a step that touches thousands of connections
// (a lobby-wide change) must not leave a buffer per connection behind.
constexpr std::size_t PooledBuffersKept = 256;
// Buffers to start a step's batches with, as they are first written.
constexpr std::size_t PooledBufferStart = 256;
}  // namespace

// Gives a batch its buffer only when something is about to be written, so connections with nothing
// to send hold none. Call it before appending to a batch.
MessageBatch& NetworkServer::Ready(MessageBatch& batch) {
    if (batch.HasStorage()) return batch;
    if (_bufferPool.empty()) {
        std::vector<std::uint8_t> storage;
        storage.reserve(PooledBufferStart);
        batch.Adopt(std::move(storage));
    } else {
        batch.Adopt(std::move(_bufferPool.back()));
        _bufferPool.pop_back();
    }
    return batch;
}

// Compares capacity, not size, since capacity is the memory that would stay allocated. With 256
// buffers of at most 2048 bytes, the pool holds no more than 524,288 bytes.
void NetworkServer::Recycle(MessageBatch& batch) {
    if (!batch.HasStorage()) return;
    std::vector<std::uint8_t> storage = batch.Take();
    if (storage.capacity() <= PooledBufferBytes && _bufferPool.size() < PooledBuffersKept)
        _bufferPool.push_back(std::move(storage));
}

bool NetworkServer::HandleMessage(Connection& connection, std::span<const std::uint8_t> message) {
    // Copied because Refuse or the command itself may remove the connection, after which the
    // reference is dead.
    const ConnectionId id = connection.id;
    NetReader reader(message, &_objects);
    std::uint8_t kind = 0;
    if (!reader.ReadByte(kind)) return Refuse(id, "empty", "empty message");
    if (kind != static_cast<std::uint8_t>(MessageKind::Call)) {
        return Refuse(id, "kind", fmt::format("message kind {} is not sent by clients", kind));
    }
    CallHeader header;
    if (!ReadCallHeader(reader, header)) return Refuse(id, "cut_short", "call message cut short");
    const auto [netId, index, callId] = header;
    NetworkObject* object = _objects.Find(netId);
    if (object == nullptr || object->IsDestroyed())
        return Refuse(id, "unknown_object", fmt::format("unknown object {}", netId));
    // An index without a component, a component without remote calls and an unknown call id all
    // end in the same unknown_call refusal.
    NetComponent* component = object->ComponentAt(index);
    const CallTable* table = component ? component->RemoteCalls() : nullptr;
    const CallInfo* call = table ? table->FindById(callId) : nullptr;
    if (call == nullptr)
        return Refuse(id, "unknown_call",
                      fmt::format("unknown call {:#010x} on object {}", callId, netId));
    if (call->kind != CallKind::Command) {
        Log::Error("{}", call->WrongSideText());
        return Refuse(id, "wrong_side", fmt::format("{} is not a command", call->name));
    }
    // A held object has owner 0, so it takes no commands until Reattach gives it an owner again.
    if (object->Owner() != id) {
        return Refuse(id, "not_owner",
                      fmt::format("command {} on object {}, which the connection does not own",
                                  call->name, netId));
    }
    // Reached only after the object, the call, its kind and the ownership have been checked,
    // because invoke both reads the arguments and runs the command.
    if (!call->invoke(*component, reader)) {
        return Refuse(id, "bad_arguments", fmt::format("arguments of {} refused", call->name));
    }
    // The command may have closed its own sender, so the answer comes from a new lookup.
    return FindConnection(id) != nullptr;
}

// ---- side --------------------------------------------------------------------

void NetworkServer::MarkDirty(NetworkObject& object) {
    // The exchange sets the flag and returns its old value, so an object changed many times in a
    // step is listed once.
    if (std::exchange(object._dirtyListed, true)) return;
    _dirtyObjects.emplace_back(object._netId, &object);
}

void NetworkServer::ListVisibility(NetworkObject& object) {
    if (std::exchange(object._visibilityListed, true)) return;
    _visibilityDirty.push_back(&object);
}

// Who sees the object may change for any object. Only when it is its owner's player does the
// owner's own view change too; viewDirty keeps that connection from being listed again.
void NetworkServer::MatchChanged(NetworkObject& object) {
    ListVisibility(object);
    Connection* owner = FindConnection(object.Owner());
    if (owner != nullptr && owner->player.get() == &object && !owner->viewDirty) {
        owner->viewDirty = true;
        _viewPending.push_back(owner->id);
    }
}

// Sends a Target call to the owner alone and other server calls to each observer, which includes
// the owner if it is one. The calls are appended to per-connection batches, not sent here.
void NetworkServer::QueueCall(NetComponent& component, const CallInfo& call,
                              const NetWriter& arguments) {
    NetworkObject& object = component.Object();
    if (!_active) {
        Log::Warning("{} sent while the server is not active.", call.name);
        return;
    }
    if (call.kind == CallKind::Command) {
        Log::Warning("Command {} can only be sent by a client.", call.name);
        return;
    }
    auto write = [&](Connection& connection) {
        MessageBatch& batch = Ready(connection.calls);
        // Calls queued already this step touched the connection: its first
        // record line is only read for the first.
        if (batch.Empty()) {
            // An empty batch means that the connection is not listed yet, so this must run before
            // AppendCall fills it.
            _callsPending.push_back(connection.id);
            Touch(connection);
        }
        // Counted per recipient: a call that goes to three observers is tallied three times.
        _tally.Called(call.name);
        AppendCall(batch, {object.GetNetId(), component.ComponentIndex(), call.id},
                   arguments.Bytes());
    };
    if (call.kind == CallKind::Target) {
        if (object._held) return;  // its client is away; it resyncs on return
        if (object.Owner() == 0) {
            Log::Warning("TargetRPC {} sent on an object that no client owns.", call.name);
            return;
        }
        if (Connection* owner = FindConnection(object.Owner())) write(*owner);
        // else: the owner is gone
        return;
    }
    for (ConnectionId id : object._observers) {
        if (Connection* observer = FindConnection(id)) write(*observer);
    }
}

}  // namespace engine
