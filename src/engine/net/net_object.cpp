#include "engine/net/net_object.h"

#include <algorithm>
#include <utility>

namespace engine {

bool NetComponent::IsServer() const { return _object != nullptr && _object->IsServer(); }
bool NetComponent::IsClient() const { return _object != nullptr && _object->IsClient(); }
bool NetComponent::IsLocalPlayer() const { return _object != nullptr && _object->IsLocalPlayer(); }

namespace detail {

ReplicatedMember::ReplicatedMember(NetComponent* owner) { owner->RegisterReplicated(*this); }

NetComponent& ReplicatedMember::OwnerComponent() const {
    const auto* self = reinterpret_cast<const unsigned char*>(this);
    return *reinterpret_cast<NetComponent*>(const_cast<unsigned char*>(self - _ownerOffset));
}

void ReplicatedMember::MarkDirty() { OwnerComponent().MarkDirty(Bit()); }

}  // namespace detail

void NetComponent::RegisterReplicated(detail::ReplicatedMember& member) {
    const auto* base = reinterpret_cast<const unsigned char*>(this);
    const auto* at = reinterpret_cast<const unsigned char*>(&member);
    // Members are fields of their component: after its start and near it.
    assert(at > base && at - base <= 0xFFFF && "a replicated member lies outside its component");
    assert(_replicatedCount < 64 && "at most 64 replicated members per component");
    const auto offset = static_cast<std::uint16_t>(at - base);
    member._ownerOffset = offset;
    member._index = _replicatedCount;
    if (_replicatedCount == 0) {
        _firstReplicated = offset;
    } else {
        detail::ReplicatedMember* last = MemberAt(_firstReplicated);
        while (last->_nextOffset != 0) last = MemberAt(last->_nextOffset);
        last->_nextOffset = offset;
    }
    ++_replicatedCount;
}

detail::ReplicatedMember* NetComponent::MemberAt(std::uint16_t offset) const {
    const auto* base = reinterpret_cast<const unsigned char*>(this);
    return reinterpret_cast<detail::ReplicatedMember*>(const_cast<unsigned char*>(base + offset));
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
    ForEachMember(
        [&](const detail::ReplicatedMember& member, std::uint64_t) { member.WriteFull(writer); });
}

void NetComponent::WriteDeltaState(NetWriter& writer) const {
    writer.WriteUInt64(_dirty);
    ForEachMember([&](const detail::ReplicatedMember& member, std::uint64_t bit) {
        if ((_dirty & bit) != 0) member.WriteDelta(writer);
    });
}

bool NetComponent::CheckState(NetReader& reader, bool full) const {
    std::uint64_t mask = FullMask();
    if (!full) {
        const std::uint64_t all = mask;
        if (!reader.ReadUInt64(mask)) return false;
        // A bit for a member this component does not have.
        if ((mask & ~all) != 0) return reader.Fail();
    }
    bool ok = true;
    ForEachMember([&](const detail::ReplicatedMember& member, std::uint64_t bit) {
        if (ok && (mask & bit) != 0) ok = member.Check(reader, full);
    });
    return ok || reader.Fail();
}

void NetComponent::ApplyState(NetReader& reader, bool full) {
    std::uint64_t mask = FullMask();
    if (!full && !reader.ReadUInt64(mask)) return;
    ForEachMember([&](detail::ReplicatedMember& member, std::uint64_t bit) {
        if ((mask & bit) != 0) member.Apply(reader, full);
    });
}

void NetComponent::TakeDeltaState(NetWriter& writer) {
    const std::uint64_t dirty = std::exchange(_dirty, 0);
    writer.WriteUInt64(dirty);
    // The members are chained by offset: the walk stops after the last
    // changed one, and a member that did not change is only stepped over.
    std::uint64_t left = dirty;
    std::uint16_t offset = _firstReplicated;
    for (std::uint8_t i = 0; left != 0 && i < _replicatedCount; ++i) {
        detail::ReplicatedMember* member = MemberAt(offset);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if ((left & bit) != 0) {
            member->TakeDelta(writer);
            left &= ~bit;
        }
        offset = member->_nextOffset;
    }
}

void NetComponent::ClearChanges() {
    _dirty = 0;
    ForEachMember([](detail::ReplicatedMember& member, std::uint64_t) { member.ClearChanges(); });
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
