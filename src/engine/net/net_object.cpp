#include "engine/net/net_object.h"

#include <algorithm>

namespace engine {

bool NetComponent::IsServer() const { return _object != nullptr && _object->IsServer(); }
bool NetComponent::IsClient() const { return _object != nullptr && _object->IsClient(); }
bool NetComponent::IsLocalPlayer() const { return _object != nullptr && _object->IsLocalPlayer(); }

std::uint64_t NetComponent::RegisterReplicated(detail::ReplicatedMember* member) {
    assert(_replicated.size() < 64 && "at most 64 replicated members per component");
    _replicated.push_back(member);
    return std::uint64_t{1} << (_replicated.size() - 1);
}

void NetComponent::MarkDirty(std::uint64_t bit) {
    _dirty |= bit;
    if (_object != nullptr && _object->_side != nullptr && _object->IsSpawned()) {
        const std::uint32_t component = std::uint32_t{1} << std::min<std::uint32_t>(_index, 31);
        // Already told since the last flush: nothing more to note.
        if ((_object->_dirtyComponents & component) != 0) return;
        _object->_dirtyComponents |= component;
        _object->_side->MarkDirty(*_object);
    }
}

void NetComponent::WriteFullState(NetWriter& writer) const {
    for (const detail::ReplicatedMember* member : _replicated) member->WriteFull(writer);
}

void NetComponent::WriteDeltaState(NetWriter& writer) const {
    writer.WriteUInt64(_dirty);
    for (std::size_t i = 0; i < _replicated.size(); ++i) {
        if ((_dirty >> i) & 1u) _replicated[i]->WriteDelta(writer);
    }
}

bool NetComponent::StageState(NetReader& reader, bool full) {
    std::uint64_t mask = 0;
    if (full) {
        mask = _replicated.size() == 64 ? ~std::uint64_t{0}
                                        : (std::uint64_t{1} << _replicated.size()) - 1;
    } else {
        if (!reader.ReadUInt64(mask)) return false;
        // A bit for a member this component does not have.
        if (_replicated.size() < 64 && (mask >> _replicated.size()) != 0) return reader.Fail();
    }
    _staged = mask;
    for (std::size_t i = 0; i < _replicated.size(); ++i) {
        if (((mask >> i) & 1u) && !_replicated[i]->Stage(reader, full)) {
            DiscardState();
            return false;
        }
    }
    return true;
}

void NetComponent::CommitState() {
    for (std::size_t i = 0; i < _replicated.size(); ++i) {
        if ((_staged >> i) & 1u) _replicated[i]->Commit();
    }
    _staged = 0;
}

void NetComponent::DiscardState() {
    for (detail::ReplicatedMember* member : _replicated) member->Discard();
    _staged = 0;
}

void NetComponent::ClearChanges() {
    _dirty = 0;
    for (detail::ReplicatedMember* member : _replicated) member->ClearChanges();
}

void NetComponent::SendCall(const CallInfo& call, const NetWriter& arguments) {
    if (!arguments.Ok()) return;  // the writer has logged why
    if (_object == nullptr || _object->_side == nullptr || !_object->IsSpawned()) {
        Log::Warning("Remote call {} sent on an object that is not spawned.", call.name);
        return;
    }
    _object->_side->QueueCall(*this, call, arguments);
}

void MatchComponent::SetMatchId(const Guid& matchId) {
    if (_matchId == matchId) return;
    _matchId = matchId;
    NetworkObject& object = Object();
    if (object._side != nullptr && object.IsSpawned()) object._side->MatchChanged(object);
}

Guid NetworkObject::MatchId() const {
    const MatchComponent* match = GetComponent<MatchComponent>();
    return match ? match->GetMatchId() : Guid::Empty();
}

void NetworkObject::NotifyCreated() {
    for (auto& component : _components) component->OnCreated();
}

void NetworkObject::NotifyStartServer() {
    _serverStarted = true;
    for (auto& component : _components) component->OnStartServer();
}

void NetworkObject::NotifyStopServer() {
    if (!_serverStarted) return;
    _serverStarted = false;
    for (auto& component : _components) component->OnStopServer();
}

void NetworkObject::NotifyStartClient() {
    _clientStarted = true;
    for (auto& component : _components) component->OnStartClient();
}

void NetworkObject::NotifyStartLocalPlayer() {
    for (auto& component : _components) component->OnStartLocalPlayer();
}

void NetworkObject::NotifyStopClient() {
    if (!_clientStarted) return;
    _clientStarted = false;
    for (auto& component : _components) component->OnStopClient();
}

void WriteComponentReference(NetWriter& writer, const NetComponent* component) {
    if (component == nullptr || component->Object().IsDestroyed()) {
        writer.WriteUInt32(0);
        return;
    }
    const NetworkObject& object = component->Object();
    if (object.GetNetId() == 0) {
        Log::Warning(
            "A reference to an object of template {} that was never spawned is sent as none.",
            object.TemplateName());
        writer.WriteUInt32(0);
        return;
    }
    writer.WriteUInt32(object.GetNetId());
    writer.WriteByte(component->ComponentIndex());
}

bool ReadComponentReference(NetReader& reader, NetComponent*& component) {
    component = nullptr;
    std::uint32_t id = 0;
    if (!reader.ReadUInt32(id)) return false;
    if (id == 0) return true;
    std::uint8_t index = 0;
    if (!reader.ReadByte(index)) return false;
    if (reader.Objects() == nullptr) return true;
    NetworkObject* object = reader.Objects()->Find(id);
    if (object != nullptr && !object->IsDestroyed()) component = object->ComponentAt(index);
    return true;
}

}  // namespace engine
