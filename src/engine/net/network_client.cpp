/*
 * Runs the client's end of the networked world: it turns transport events into changes to the
 * replicated objects and sends the player's commands back. Start connects and hooks two world
 * phases. In the Network phase PollNetwork drains the transport and passes packets through
 * HandlePacket to HandleMessage, which picks a handler by the message's first byte. The handlers
 * share _objects, the table of live objects by network id, so a spawn must come before state,
 * calls or a destroy for that id. In the other direction, QueueCall gathers commands in _outgoing
 * and FlushCommands sends them in the Replicate phase.
 */
#include "engine/net/network_client.h"

#include "engine/world.h"

namespace engine {

NetworkClient::NetworkClient(World& world, const NetTemplates& templates,
                             std::unique_ptr<ClientTransport> transport)
    : _world(world), _templates(templates), _transport(std::move(transport)) {}

NetworkClient::~NetworkClient() { Stop(); }

// True means that Connect succeeded or the client was already active, not that the server has
// answered: _connected waits for the Connected event in PollNetwork.
bool NetworkClient::Start() {
    if (_active) return true;
    if (!_transport || !_transport->Connect()) return false;
    _active = true;
    // After a lost connection the handlers are still registered, so a second Start must not add
    // them again, or each phase would poll and flush twice.
    if (_phaseHandlers.empty()) {
        _phaseHandlers.push_back(_world.AddPhaseHandler(Phase::Network, [this] { PollNetwork(); }));
        _phaseHandlers.push_back(
            _world.AddPhaseHandler(Phase::Replicate, [this] { FlushCommands(); }));
    }
    return true;
}

void NetworkClient::Stop() {
    // The phase handlers outlive a lost connection (the client is then no
    // longer active); they go here in every case.
    for (std::uint64_t handler : _phaseHandlers) _world.RemovePhaseHandler(handler);
    _phaseHandlers.clear();
    // After a disconnect PollNetwork has already cleared the objects and flags, so removing the
    // handlers was all that remained.
    if (!_active) return;
    World::Scope scope(_world);
    // A client stopped on purpose says so: the server lets its seat go now
    // instead of holding it for a return that will not come.
    _transport->Leave();
    _transport->Flush();
    ClearObjects();
    _active = false;
    _connected = false;
}

void NetworkClient::ClearObjects() {
    // The copied pointers keep the objects alive through NotifyStopClient, and the loop does not
    // walk _objects while those callbacks run, so a change to the table there cannot upset the
    // iteration.
    std::vector<std::shared_ptr<NetworkObject>> objects;
    for (const auto& [id, object] : _objects.All()) objects.push_back(object);
    for (const auto& object : objects) {
        object->NotifyStopClient();
        object->_destroyed = true;
    }
    _objects.Clear();
    // This is a raw pointer, which would dangle once the table and the copies let the object go.
    _localPlayer = nullptr;
}

void NetworkClient::PollNetwork() {
    _events.clear();
    _transport->Poll(_events);
    for (TransportEvent& event : _events) {
        switch (event.kind) {
            case TransportEvent::Kind::Connected:
                _connected = true;
                Log::Info("Connected to the server.");
                break;
            case TransportEvent::Kind::Disconnected: {
                // Saved before the flag is cleared below: it tells a lost link from an attempt
                // that never connected, both in the log and for onDisconnected.
                const bool wasConnected = _connected;
                _closeReason = CloseReasonFromWire(event.reason);
                if (_closeReason == CloseReason::ServerClosing) {
                    Log::Info("The server closed the connection.");
                } else if (_closeReason != CloseReason::None) {
                    Log::Info("The server closed the connection: {}.",
                              CloseReasonName(_closeReason));
                } else {
                    Log::Info("{}", wasConnected ? "Disconnected from the server."
                                                 : "Could not connect to the server.");
                }
                // Both flags drop before ClearObjects, so a command issued from a stop callback is
                // refused by QueueCall instead of being queued for a dead connection.
                _connected = false;
                _active = false;
                ClearObjects();
                // A connection the server closed on purpose is no lost link:
                // it holds no seat to come back to.
                if (onDisconnected)
                    onDisconnected(wasConnected && _closeReason == CloseReason::None);
                break;
            }
            case TransportEvent::Kind::Data:
                // An earlier event in the same batch may have ended the session: with Disconnected
                // followed by Data, the data is dropped.
                if (_active) HandlePacket(event.data);
                break;
        }
    }
}

void NetworkClient::FlushCommands() {
    if (_outgoing.Empty()) return;
    // Commands queued after Start but before the Connected event stay in _outgoing and leave with
    // the first flush once connected.
    if (_connected) _transport->Send(_outgoing.Take());
    _transport->Flush();
}

// Nothing is sent here; the call waits for FlushCommands. A refused call is logged and dropped,
// and the caller gets no result to check.
void NetworkClient::QueueCall(NetComponent& component, const CallInfo& call,
                              const NetWriter& arguments) {
    if (!_active) {
        Log::Warning("Command {} sent while the client is not active.", call.name);
        return;
    }
    if (call.kind != CallKind::Command) {
        Log::Warning("{} can only be sent by the server.", call.name);
        return;
    }
    if (!component.Object().IsLocalPlayer()) {
        Log::Warning("Command {} refused: this client does not own the object.", call.name);
        return;
    }
    // The header carries the same three values that HandleCall reads for calls coming the other
    // way: object id, component index and call id.
    AppendCall(_outgoing, {component.Object().GetNetId(), component.ComponentIndex(), call.id},
               arguments.Bytes());
}

void NetworkClient::Refuse(std::string_view why) {
    Log::Warning("Refused a message from the server: {}.", why);
}

void NetworkClient::HandlePacket(std::span<const std::uint8_t> packet) {
    const bool framed = ForEachMessage(packet, [this](std::span<const std::uint8_t> message) {
        HandleMessage(message);
        // A message can end the session, for example when a callback calls Stop, so the result is
        // read afresh after each one.
        return _active;
    });
    if (!framed) Refuse("broken message framing");
}

void NetworkClient::HandleMessage(std::span<const std::uint8_t> message) {
    NetReader reader(message, &_objects);
    std::uint8_t kind = 0;
    if (!reader.ReadByte(kind)) return Refuse("empty message");
    switch (static_cast<MessageKind>(kind)) {
        case MessageKind::Spawn:
            return HandleSpawn(reader);
        case MessageKind::Destroy:
            return HandleDestroy(reader);
        case MessageKind::State:
            return HandleState(reader);
        case MessageKind::Call:
            return HandleCall(reader);
    }
    // The switch has no default, so a byte that matches no kind ends up here.
    Refuse(fmt::format("unknown message kind {}", kind));
}

// The message holds the object id, template hash, flags and component count, then one full state
// per component in index order.
void NetworkClient::HandleSpawn(NetReader& reader) {
    std::uint32_t netId = 0;
    std::uint32_t templateHash = 0;
    std::uint8_t flags = 0;
    std::uint8_t count = 0;
    if (!reader.ReadUInt32(netId) || !reader.ReadUInt32(templateHash) || !reader.ReadByte(flags) ||
        !reader.ReadByte(count) || netId == 0) {
        return Refuse("spawn cut short");
    }
    if (_objects.Find(netId) != nullptr)
        return Refuse(fmt::format("object {} spawned twice", netId));
    auto object = _templates.InstantiateByHash(templateHash);
    if (!object) return Refuse(fmt::format("unknown template {:#010x}", templateHash));
    // The states follow each other with no index before them, so both sides must agree on the
    // count: with 3 components here and 2 sent, the third would have no state to read.
    if (object->ComponentCount() != count) return Refuse("spawn with another component count");
    // Instantiating has already run NotifyCreated, so creation callbacks run before the id, side
    // and ownership are set.
    object->_netId = netId;
    object->_side = this;
    object->_localPlayer = (flags & SpawnFlagOwned) != 0;
    // Every component's state is read once to check it, then again to store
    // it: a refused spawn leaves nothing behind.
    NetReader check = reader;
    // The checks advance a copy, which leaves reader at the first state for the storing pass
    // below.
    for (std::size_t i = 0; i < object->ComponentCount(); ++i) {
        if (!object->ComponentAt(i)->CheckState(check, true)) {
            object->_destroyed = true;
            return Refuse("spawn state refused");
        }
    }
    if (!check.AtEnd()) {
        object->_destroyed = true;
        return Refuse("spawn with trailing bytes");
    }
    // Added before the states are stored, so code reached from ApplyState can already find the
    // object by its id.
    _objects.Add(object);
    for (std::size_t i = 0; i < object->ComponentCount(); ++i)
        object->ComponentAt(i)->ApplyState(reader, true);
    // Storing state may have led to the object's destruction, and a destroyed object must not get
    // start notifications.
    if (object->IsDestroyed()) return;
    object->NotifyStartClient();
    if (object->_localPlayer) {
        // Set before the notification, so that its callbacks already see this object as the local
        // player.
        _localPlayer = object.get();
        object->NotifyStartLocalPlayer();
    }
}

void NetworkClient::HandleDestroy(NetReader& reader) {
    std::uint32_t netId = 0;
    if (!reader.ReadUInt32(netId) || !reader.AtEnd()) return Refuse("destroy cut short");
    // Remove hands back a shared pointer, which keeps the object alive for the notification
    // although its id no longer finds it.
    auto object = _objects.Remove(netId);
    if (!object) return Refuse(fmt::format("destroy of unknown object {}", netId));
    if (_localPlayer == object.get()) _localPlayer = nullptr;
    object->NotifyStopClient();
    object->_destroyed = true;
}

void NetworkClient::HandleState(NetReader& reader) {
    std::uint32_t netId = 0;
    std::uint8_t entries = 0;
    if (!reader.ReadUInt32(netId) || !reader.ReadByte(entries)) return Refuse("state cut short");
    auto object = _objects.FindShared(netId);
    if (!object) return Refuse(fmt::format("state of unknown object {}", netId));
    // Checked whole before anything is stored: a refused message changes
    // nothing.
    const NetReader start = reader;
    // Each entry is a component index followed by that component's partial state. If the first of
    // two entries is good and the second names a missing component, neither is stored.
    for (std::uint8_t i = 0; i < entries; ++i) {
        std::uint8_t index = 0;
        NetComponent* component = reader.ReadByte(index) ? object->ComponentAt(index) : nullptr;
        if (component == nullptr || !component->CheckState(reader, false))
            return Refuse(fmt::format("state of object {} refused", netId));
    }
    if (!reader.AtEnd()) return Refuse("state with trailing bytes");
    // Rewinds to the first entry, just past the object id and entry count, for the storing pass.
    reader = start;
    for (std::uint8_t i = 0; i < entries; ++i) {
        std::uint8_t index = 0;
        (void)reader.ReadByte(index);
        // The index needs no null check here, because the first pass read the same bytes and
        // refused a missing component.
        object->ComponentAt(index)->ApplyState(reader, false);
    }
}

void NetworkClient::HandleCall(NetReader& reader) {
    CallHeader header;
    if (!ReadCallHeader(reader, header)) return Refuse("call cut short");
    const auto [netId, index, callId] = header;
    // Holding a shared pointer keeps the object alive during invoke, even if the call removes it
    // from _objects.
    auto object = _objects.FindShared(netId);
    if (!object) return Refuse(fmt::format("call on unknown object {}", netId));
    NetComponent* component = object->ComponentAt(index);
    // A missing component, a missing call table and an unknown id all end as a null call, so one
    // check below covers the three.
    const CallTable* table = component ? component->RemoteCalls() : nullptr;
    const CallInfo* call = table ? table->FindById(callId) : nullptr;
    if (call == nullptr)
        return Refuse(fmt::format("unknown call {:#010x} on object {}", callId, netId));
    // Commands travel from client to server, the direction QueueCall enforces when sending, so one
    // arriving here is not run.
    if (call->kind == CallKind::Command) {
        Log::Error("{}", call->WrongSideText());
        return;
    }
    if (!call->invoke(*component, reader))
        Refuse(fmt::format("arguments of {} refused", call->name));
}

}  // namespace engine
