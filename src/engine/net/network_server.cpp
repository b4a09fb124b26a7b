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

NetworkServer::~NetworkServer() {
    Stop();
    *_alive = false;
}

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
    std::sort(ids.begin(), ids.end());
    for (ConnectionId id : ids) {
        _transport->Disconnect(id);
        RemoveConnection(id);
    }
    std::vector<std::shared_ptr<NetworkObject>> remaining;
    for (const auto& [id, object] : _objects.All()) remaining.push_back(object);
    for (const auto& object : remaining) object->NotifyStopServer();
    for (const auto& object : remaining) object->_destroyed = true;
    _objects.Clear();
    for (auto& [id, object] : _dirtyObjects) {
        object->_dirtyListed = false;
        object->_dirtyComponents = 0;
    }
    _dirtyObjects.clear();
    _visibilityDirty.clear();
    _byMatch.clear();
    _globals.clear();
    _transport->Flush();
    _transport->Stop();
    for (std::uint64_t handler : _phaseHandlers) _world.RemovePhaseHandler(handler);
    _phaseHandlers.clear();
    _active = false;
}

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
    _visibilityDirty.insert(object.get());
    object->NotifyStartServer();
}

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
    auto keep = object.shared_from_this();
    object.NotifyStopServer();
    for (ConnectionId id : object._observers) {
        auto it = _connections.find(id);
        if (it == _connections.end()) continue;
        it->second.visible.erase(object._netId);
        it->second.pendingDestroys.push_back(object._netId);
        Touch(it->second);
    }
    object._observers.clear();
    Unindex(object);
    object._dirtyComponents = 0;
    if (std::exchange(object._dirtyListed, false)) {
        std::erase_if(_dirtyObjects, [&](const auto& entry) { return entry.second == &object; });
    }
    _visibilityDirty.erase(&object);
    object._destroyed = true;
    // Only a connection's own objects can be its player object.
    if (auto owner = _connections.find(object.Owner());
        owner != _connections.end() && owner->second.player.get() == &object) {
        owner->second.player.reset();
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
    auto it = _connections.find(connection);
    return it == _connections.end() ? nullptr : it->second.player.get();
}

std::string NetworkServer::PeerAddress(ConnectionId connection) const {
    auto it = _connections.find(connection);
    return it == _connections.end() ? std::string() : it->second.address;
}

std::size_t NetworkServer::Backlog(ConnectionId connection) const {
    return _transport->QueuedBytes(connection);
}

bool NetworkServer::IsBacklogged(ConnectionId connection) const {
    return Backlog(connection) > _limits.backlogSoftBytes;
}

void NetworkServer::NoteActivity(ConnectionId connection) {
    auto it = _connections.find(connection);
    if (it != _connections.end()) it->second.activeAt = _world.TimeMicros();
}

bool NetworkServer::IsOwnerOnly(const Guid& match) const {
    return std::find(_limits.ownerOnlyMatches.begin(), _limits.ownerOnlyMatches.end(), match) !=
           _limits.ownerOnlyMatches.end();
}

void NetworkServer::CloseIdle() {
    const Micros now = _world.TimeMicros();
    if (_limits.idleMicros <= 0 || now < _nextIdleCheck) return;
    _nextIdleCheck = now + IdleCheckInterval;
    std::vector<ConnectionId> idle;
    for (const Guid& match : _limits.ownerOnlyMatches) {
        auto viewers = _connectionsByView.find(match);
        if (viewers == _connectionsByView.end()) continue;
        for (ConnectionId id : viewers->second) {
            auto it = _connections.find(id);
            if (it != _connections.end() && now - it->second.activeAt >= _limits.idleMicros)
                idle.push_back(id);
        }
    }
    std::sort(idle.begin(), idle.end());
    for (ConnectionId id : idle) {
        Kick(id, fmt::format("idle for {} s", MicrosToSeconds(_limits.idleMicros)), "idle");
    }
}

bool NetworkServer::Sees(ConnectionId connection, NetId object) const {
    auto it = _connections.find(connection);
    return it != _connections.end() && it->second.visible.contains(object);
}

void NetworkServer::Kick(ConnectionId connection, std::string_view reason,
                         std::string_view reasonKey) {
    if (_connections.find(connection) == _connections.end()) return;
    Log::Warning("Dropping connection {}: {}.", connection, reason);
    ServerStats::Add(_stats.droppedConnections, reasonKey);
    _transport->Drop(connection);
    RemoveConnection(connection);
}

// ---- events ------------------------------------------------------------------

void NetworkServer::PollNetwork() {
    CloseIdle();
    _events.clear();
    _transport->Poll(_events);
    for (TransportEvent& event : _events) {
        switch (event.kind) {
            case TransportEvent::Kind::Connected:
                AddConnection(event.connection);
                break;
            case TransportEvent::Kind::Disconnected:
                if (event.reason == TransportEvent::Misbehaved) {
                    // Dropped for misbehaving: its player departs at once,
                    // like any kicked one; no seat is held for it.
                    if (_connections.contains(event.connection)) {
                        Log::Warning("Dropping connection {}: it broke a bound of its transport.",
                                     event.connection);
                        ServerStats::Add(_stats.droppedConnections, "transport");
                    }
                    RemoveConnection(event.connection);
                } else {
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
    const ConnectionAdmission::Verdict verdict =
        _admission.Decide(id, _connections.size(), address);
    if (verdict == ConnectionAdmission::Verdict::TurnAway) {
        _transport->Disconnect(id);
        return;
    }
    Connection& connection = _connections[id];
    _connectionIndex.Set(id, &connection);
    connection.id = id;
    connection.messages.start = _world.TimeMicros();
    _admission.Opened(address);
    connection.overflow = verdict == ConnectionAdmission::Verdict::AdmitToMoveOn;
    connection.address = std::move(address);
    ++_stats.connectionsOpened;
    connection.activeAt = _world.TimeMicros();
    _viewPending.push_back(id);
    Log::Event("connection.opened",
               {{"connection", std::to_string(id)}, {"address", connection.address}},
               "Connection {} connected.", id);
    if (_playerTemplate.empty()) return;
    auto player = _templates.Instantiate(_playerTemplate);
    if (!player) return;
    connection.player = player;
    Spawn(player, id);
}

void NetworkServer::RemoveConnection(ConnectionId id, bool lost) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    Log::Event("connection.closed", {{"connection", std::to_string(id)}}, "Connection {} left.",
               id);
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
    _connectionIndex.Erase(id);
    _connections.erase(it);
    if (!player || player->IsDestroyed() || player->_destroyRequested) return;
    if (lost && _seatHolder && _seatHolder(*player)) {
        player->_held = true;
        player->_owner = 0;
        return;
    }
    player->NotifyStopServer();
    Destroy(*player);
}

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
    target.viewDirty = true;
    _viewPending.push_back(connection);
    _visibilityDirty.insert(&held);
    return true;
}

void NetworkServer::DropAsLost(ConnectionId connection, std::string_view reason) {
    if (_connections.find(connection) == _connections.end()) return;
    Log::Info("Dropping connection {}: {}.", connection, reason);
    _transport->Disconnect(connection);
    RemoveConnection(connection, true);
}

void NetworkServer::ReleaseSeat(NetworkObject& held) {
    if (!held._held || !held.IsSpawned() || held._side != this || held._destroyRequested) return;
    held.NotifyStopServer();
    Destroy(held);
}

void NetworkServer::HandlePacket(ConnectionId id, std::span<const std::uint8_t> packet) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return;
    _stats.bytesIn += packet.size();
    if (it->second.overflow) return;
    bool connected = true;
    const bool framed = ForEachMessage(packet, [&](std::span<const std::uint8_t> message) {
        auto found = _connections.find(id);
        if (found == _connections.end()) {
            connected = false;
            return false;
        }
        Touch(found->second);
        ++_stats.messagesIn;
        if (++found->second.messagesThisStep > MaxMessagesPerStep) {
            Kick(id, "too many messages in one step", "messages_per_step");
            connected = false;
            return false;
        }
        if (!CountMessage(found->second)) {
            connected = false;
            return false;
        }
        connected = HandleMessage(found->second, message);
        return connected;
    });
    if (connected && !framed) Refuse(id, "framing", "broken message framing");
}

bool NetworkServer::CountMessage(Connection& connection) {
    if (_admission.CountMessage(connection.messages, _world.TimeMicros())) return true;
    Kick(connection.id, "too many messages in one second", "messages_per_second");
    return false;
}

bool NetworkServer::Refuse(ConnectionId id, std::string_view reasonKey, std::string_view why) {
    auto it = _connections.find(id);
    if (it == _connections.end()) return false;
    Log::Warning("Refused a message from connection {}: {}.", id, why);
    ServerStats::Add(_stats.refusalsByReason, reasonKey);
    if (++it->second.refusals > MaxRefusals) {
        Kick(id, "too many refused messages", "refusals");
        return false;
    }
    return true;
}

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

void NetworkServer::Recycle(MessageBatch& batch) {
    if (!batch.HasStorage()) return;
    std::vector<std::uint8_t> storage = batch.Take();
    if (storage.capacity() <= PooledBufferBytes && _bufferPool.size() < PooledBuffersKept)
        _bufferPool.push_back(std::move(storage));
}

bool NetworkServer::HandleMessage(Connection& connection, std::span<const std::uint8_t> message) {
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
    if (object->Owner() != id) {
        return Refuse(id, "not_owner",
                      fmt::format("command {} on object {}, which the connection does not own",
                                  call->name, netId));
    }
    if (!call->invoke(*component, reader)) {
        return Refuse(id, "bad_arguments", fmt::format("arguments of {} refused", call->name));
    }
    return _connections.find(id) != _connections.end();
}

// ---- side --------------------------------------------------------------------

void NetworkServer::MarkDirty(NetworkObject& object) {
    if (std::exchange(object._dirtyListed, true)) return;
    _dirtyObjects.emplace_back(object._netId, &object);
}

void NetworkServer::MatchChanged(NetworkObject& object) {
    _visibilityDirty.insert(&object);
    auto it = _connections.find(object.Owner());
    if (it != _connections.end() && it->second.player.get() == &object && !it->second.viewDirty) {
        it->second.viewDirty = true;
        _viewPending.push_back(it->first);
    }
}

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
        if (batch.Empty()) _callsPending.push_back(connection.id);
        Touch(connection);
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

// ---- visibility ----------------------------------------------------------------

void NetworkServer::Unindex(NetworkObject& object) {
    if (!object._indexed) return;
    if (object._global) {
        _globals.erase(&object);
    } else {
        auto it = _byMatch.find(object._indexedMatch);
        if (it != _byMatch.end()) {
            it->second.erase(&object);
            if (it->second.empty()) _byMatch.erase(it);
        }
    }
    object._indexed = false;
}

void NetworkServer::Reindex(NetworkObject& object) {
    Unindex(object);
    const MatchComponent* match = object.GetComponent<MatchComponent>();
    object._global = match == nullptr;
    object._indexedMatch = match ? match->GetMatchId() : Guid::Empty();
    if (object._global) {
        _globals.insert(&object);
    } else {
        _byMatch[object._indexedMatch].insert(&object);
    }
    object._indexed = true;
}

bool NetworkServer::ShouldSee(const Connection& connection, const NetworkObject& object) const {
    if (object._destroyRequested || object._destroyed) return false;
    if (object.Owner() == connection.id) return true;
    if (object._global) return true;
    if (IsOwnerOnly(object._indexedMatch)) return false;
    return object._indexedMatch == connection.view;
}

void NetworkServer::SetView(Connection& connection) {
    const Guid view = connection.player ? connection.player->MatchId() : Guid::Empty();
    auto old = _connectionsByView.find(connection.view);
    if (old != _connectionsByView.end()) {
        old->second.erase(connection.id);
        if (old->second.empty()) _connectionsByView.erase(old);
    }
    // Idling is counted from the arrival in the lobby.
    if (view != connection.view) connection.activeAt = _world.TimeMicros();
    connection.view = view;
    _connectionsByView[view].insert(connection.id);
}

const std::vector<std::uint8_t>& NetworkServer::FullState(NetworkObject& object) {
    auto [it, inserted] = _fullStateCache.try_emplace(object._netId);
    if (inserted) {
        NetWriter writer;
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            object.ComponentAt(i)->WriteFullState(writer);
        }
        it->second = writer.Ok() ? writer.Take() : std::vector<std::uint8_t>();
    }
    return it->second;
}

void NetworkServer::Show(Connection& connection, NetworkObject& object) {
    if (!connection.visible.insert(object._netId)) return;
    object._observers.insert(connection.id);
    connection.spawnedThisStep.insert(object._netId);
    Touch(connection);
    const std::vector<std::uint8_t>& state = FullState(object);
    NetWriter& w = Ready(connection.batch).Begin(MessageKind::Spawn);
    w.WriteUInt32(object._netId);
    w.WriteUInt32(StableHash(object.TemplateName()));
    w.WriteByte(object.Owner() == connection.id ? SpawnFlagOwned : 0);
    w.WriteByte(static_cast<std::uint8_t>(object.ComponentCount()));
    w.WriteBytes(state);
    connection.batch.End();
}

void NetworkServer::Hide(Connection& connection, NetworkObject& object) {
    if (connection.visible.erase(object._netId) == 0) return;
    object._observers.erase(connection.id);
    connection.pendingDestroys.push_back(object._netId);
    Touch(connection);
}

void NetworkServer::FlushReplication() {
    // clear() on an empty hash map still wipes its whole bucket array, which
    // keeps the size of the busiest step's.
    if (!_fullStateCache.empty()) _fullStateCache.clear();
    // Objects that were spawned or changed match: index them anew.
    std::vector<NetworkObject*>& changed = _changedScratch;
    changed.clear();
    if (!_visibilityDirty.empty()) {
        changed.assign(_visibilityDirty.begin(), _visibilityDirty.end());
        std::sort(
            changed.begin(), changed.end(),
            [](const NetworkObject* a, const NetworkObject* b) { return a->_netId < b->_netId; });
        _visibilityDirty.clear();
    }
    for (NetworkObject* object : changed) Reindex(*object);

    // Connections whose own player changed match: their whole view.
    std::vector<ConnectionId> viewPending;
    if (!_viewPending.empty()) viewPending = std::exchange(_viewPending, {});
    for (ConnectionId id : viewPending) {
        auto found = _connections.find(id);
        if (found == _connections.end()) continue;
        Connection& connection = found->second;
        if (!connection.viewDirty) continue;
        connection.viewDirty = false;
        SetView(connection);
        std::vector<NetworkObject*> hide;
        for (NetId seen : connection.visible) {
            NetworkObject* object = _objects.Find(seen);
            if (object && !ShouldSee(connection, *object)) hide.push_back(object);
        }
        for (NetworkObject* object : hide) Hide(connection, *object);
        std::vector<NetworkObject*> show;
        auto addIfNew = [&](NetworkObject* object) {
            if (!connection.visible.contains(object->_netId) && ShouldSee(connection, *object)) {
                show.push_back(object);
            }
        };
        for (NetworkObject* object : _globals) addIfNew(object);
        // In an owner-only view there is nobody else's object to see.
        if (auto match = _byMatch.find(connection.view);
            match != _byMatch.end() && !IsOwnerOnly(connection.view)) {
            for (NetworkObject* object : match->second) addIfNew(object);
        }
        if (connection.player) addIfNew(connection.player.get());
        std::sort(show.begin(), show.end(), [](const NetworkObject* a, const NetworkObject* b) {
            return a->_netId < b->_netId;
        });
        for (NetworkObject* object : show) Show(connection, *object);
    }

    // Objects that were spawned or changed match: their observers.
    for (NetworkObject* object : changed) {
        if (object->_destroyed) continue;
        std::vector<ConnectionId> gone;
        for (ConnectionId id : object->_observers) {
            auto it = _connections.find(id);
            if (it != _connections.end() && !ShouldSee(it->second, *object)) gone.push_back(id);
        }
        for (ConnectionId id : gone) Hide(_connections.at(id), *object);
        auto consider = [&](ConnectionId id) {
            auto it = _connections.find(id);
            if (it != _connections.end() && ShouldSee(it->second, *object))
                Show(it->second, *object);
        };
        if (object->_global) {
            for (auto& [id, connection] : _connections) consider(id);
        } else if (auto viewers = _connectionsByView.find(object->_indexedMatch);
                   viewers != _connectionsByView.end() && !IsOwnerOnly(object->_indexedMatch)) {
            std::vector<ConnectionId> ids(viewers->second.begin(), viewers->second.end());
            for (ConnectionId id : ids) consider(id);
        }
        if (object->Owner() != 0) consider(object->Owner());
    }

    // Deltas of changed objects to the observers that did not just get them whole.
    std::vector<std::pair<NetId, NetworkObject*>>& dirty = _dirtyScratch;
    dirty.swap(_dirtyObjects);
    _dirtyObjects.clear();
    std::sort(dirty.begin(), dirty.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // One writer for every delta of the step: no allocation per changed object.
    NetWriter& delta = _deltaWriter;
    for (const auto& [netId, object] : dirty) {
        object->_dirtyListed = false;
        const std::uint32_t components = std::exchange(object->_dirtyComponents, 0);
        // Only the components that were changed are read, in one pass: the
        // count of them is filled in after them.
        delta.Clear();
        delta.WriteByte(static_cast<std::uint8_t>(MessageKind::State));
        delta.WriteUInt32(netId);
        const std::size_t countAt = delta.Size();
        delta.WriteByte(0);
        std::uint8_t entries = 0;
        for (std::size_t i = 0; i < object->ComponentCount(); ++i) {
            // Bit 31 stands for every component from 31 on.
            if (((components >> std::min<std::size_t>(i, 31)) & 1u) == 0) {
                if (i >= 31) break;
                continue;
            }
            NetComponent* component = object->ComponentAt(i);
            if (component->DirtyMask() == 0) continue;
            delta.WriteByte(static_cast<std::uint8_t>(i));
            component->WriteDeltaState(delta);
            component->ClearChanges();
            ++entries;
        }
        if (entries == 0 || !delta.Ok()) continue;
        delta.PatchByte(countAt, entries);
        const std::span<const std::uint8_t> bytes = delta.Bytes();
        for (ConnectionId id : object->_observers) {
            Connection* observer = FindConnection(id);
            if (observer == nullptr || observer->spawnedThisStep.contains(netId)) continue;
            Ready(observer->batch).Append(bytes);
            Touch(*observer);
        }
    }
    dirty.clear();

    // Remote calls of this step, in call order.
    // (Moving calls queues none, so the list is walked in place.)
    for (ConnectionId id : _callsPending) {
        Connection* pending = FindConnection(id);
        if (pending == nullptr) continue;
        Connection& connection = *pending;
        if (connection.calls.Empty()) continue;
        Ready(connection.batch).Splice(connection.calls);
        Recycle(connection.calls);
    }
    _callsPending.clear();
}

void NetworkServer::FlushCleanup() {
    bool sent = false;
    for (std::size_t i = 0; i < _touched.size(); ++i) {
        const ConnectionId id = _touched[i];
        Connection* touched = FindConnection(id);
        if (touched == nullptr) continue;
        Connection& connection = *touched;
        connection.touched = false;
        // Calls sent after the replication of this step (deferred actions).
        if (!connection.calls.Empty()) {
            Ready(connection.batch).Splice(connection.calls);
            Recycle(connection.calls);
        }
        for (NetId gone : connection.pendingDestroys) {
            NetWriter& w = Ready(connection.batch).Begin(MessageKind::Destroy);
            w.WriteUInt32(gone);
            connection.batch.End();
        }
        connection.pendingDestroys.clear();
        // clear() on an empty set still wipes its whole bucket array.
        if (!connection.spawnedThisStep.empty()) connection.spawnedThisStep.clear();
        connection.messagesThisStep = 0;
        if (!connection.batch.Empty()) {
            _stats.messagesOut += connection.batch.Count();
            _stats.bytesOut += connection.batch.Bytes().size();
            _transport->SendCopy(id, connection.batch.Bytes());
            Recycle(connection.batch);
            sent = true;
            // A client that does not read what it is sent must not grow the server.
            if (const std::size_t backlog = Backlog(id); backlog > _limits.backlogHardBytes) {
                Kick(id, fmt::format("{} bytes sent to it are not acknowledged", backlog),
                     "backlog");
            }
        }
    }
    _touched.clear();
    // Every connection with calls was touched, so its calls went into its batch above.
    _callsPending.clear();
    // The transport's own upkeep (acknowledgements, pings, resends) runs when
    // it is polled; a flush is only needed for what was queued here.
    if (sent) _transport->Flush();
}

}  // namespace engine
