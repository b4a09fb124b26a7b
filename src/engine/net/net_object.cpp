#include "engine/net/net_object.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace engine {

bool NetComponent::IsServer() const { return _object != nullptr && _object->IsServer(); }
bool NetComponent::IsClient() const { return _object != nullptr && _object->IsClient(); }
bool NetComponent::IsLocalPlayer() const { return _object != nullptr && _object->IsLocalPlayer(); }

namespace detail {

std::uint16_t RegisterMemberKind(const MemberOps& ops) {
    // Kinds are numbered from static initializers of member templates (one
    // per kind, guarded by the language), which may run on any thread.
    static std::atomic<std::size_t> count{0};
    const std::size_t id = count.fetch_add(1);
    if (id >= MaxMemberKinds) {
        std::fputs("Too many kinds of replicated members.\n", stderr);
        std::abort();
    }
    memberKinds[id] = &ops;
    return static_cast<std::uint16_t>(id);
}

ReplicatedMember::ReplicatedMember(NetComponent* owner, std::uint16_t kind) : _kind(kind) {
    owner->RegisterReplicated(*this);
}

NetComponent& ReplicatedMember::OwnerComponent() const {
    const auto* self = reinterpret_cast<const unsigned char*>(this);
    return *reinterpret_cast<NetComponent*>(const_cast<unsigned char*>(self - _ownerOffset));
}

void ReplicatedMember::MarkDirty() { OwnerComponent().MarkDirty(Bit()); }

}  // namespace detail

void NetComponent::RegisterReplicated(detail::ReplicatedMember& member) {
    const auto* base = reinterpret_cast<const unsigned char*>(this);
    const auto* at = reinterpret_cast<const unsigned char*>(&member);
    // Members are fields of their component, after its start and near it,
    // and at most MaxReplicated of them have change bits. Either fault is
    // the component's declaration, met by its first construction: stop
    // there in every build rather than flush a wrong bit or offset.
    if (at <= base || at - base > 0xFFFF) {
        std::fputs("A replicated member lies outside its component.\n", stderr);
        std::abort();
    }
    if (_replicatedCount >= MaxReplicated) {
        std::fputs("Too many replicated members in one component.\n", stderr);
        std::abort();
    }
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
    _dirty |= static_cast<std::uint32_t>(bit);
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
    for (NetComponent* component : Components()) component->OnCreated();
}

void NetworkObject::NotifyStartServer() {
    _serverStarted = true;
    for (NetComponent* component : Components()) component->OnStartServer();
}

void NetworkObject::NotifyStopServer() {
    if (!_serverStarted) return;
    _serverStarted = false;
    for (NetComponent* component : Components()) component->OnStopServer();
}

void NetworkObject::NotifyStartClient() {
    _clientStarted = true;
    for (NetComponent* component : Components()) component->OnStartClient();
}

void NetworkObject::NotifyStartLocalPlayer() {
    for (NetComponent* component : Components()) component->OnStartLocalPlayer();
}

void NetworkObject::NotifyStopClient() {
    if (!_clientStarted) return;
    _clientStarted = false;
    for (NetComponent* component : Components()) component->OnStopClient();
}

namespace {
constexpr std::size_t MaxAlign = alignof(std::max_align_t);
// The shared storage starts on this boundary (a component's own pointers'),
// so that no bytes are lost between the record and the storage; a component
// that needs more is placed further on (Carve).
constexpr std::size_t ArenaAlign = alignof(void*);
// Shared storage is for records of ordinary size: offsets are 16 bits.
constexpr std::size_t MaxArenaBytes = 4096;

constexpr std::size_t RoundUp(std::size_t value, std::size_t align) {
    return (value + align - 1) / align * align;
}

// What NetworkObject::Make asks of the allocation under way, and what the
// allocator gave: allocate_shared constructs the object right after the
// allocator's one allocation, on the same thread.
struct PendingArena {
    std::size_t bytes = 0;
    std::uint8_t listCapacity = 0;
    std::byte* start = nullptr;
};
thread_local PendingArena pendingArena;

// Allocates make_shared's block (counts and object) with the shared storage
// after it. Stateless, so that the block stores nothing of it.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    ArenaAllocator() = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>&) {}  // NOLINT: allocators convert implicitly

    T* allocate(std::size_t n) {
        const std::size_t head = RoundUp(n * sizeof(T), ArenaAlign);
        auto* block = static_cast<std::byte*>(::operator new(head + pendingArena.bytes));
        pendingArena.start = pendingArena.bytes != 0 ? block + head : nullptr;
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { ::operator delete(block); }
    template <class U>
    bool operator==(const ArenaAllocator<U>&) const {
        return true;
    }
};
}  // namespace

std::shared_ptr<NetworkObject> NetworkObject::Make(const std::string& templateName,
                                                   std::size_t arenaBytes,
                                                   std::uint8_t listCapacity) {
    if (arenaBytes > MaxArenaBytes) arenaBytes = 0;
    pendingArena = {RoundUp(arenaBytes, ArenaAlign), listCapacity, nullptr};
    auto object =
        std::allocate_shared<NetworkObject>(ArenaAllocator<NetworkObject>(), templateName);
    pendingArena = {};
    return object;
}

NetworkObject::NetworkObject(const std::string& templateName) : _templateName(&templateName) {
    // The storage the allocator just made, right after this record (an
    // object made any other way finds none).
    auto* self = reinterpret_cast<std::byte*>(this);
    std::byte* start = pendingArena.start;
    if (start != nullptr && start >= self + sizeof(NetworkObject) &&
        start - self + pendingArena.bytes <= 0xFFFF) {
        _arenaNext = static_cast<std::uint16_t>(start - self);
        _arenaEnd = static_cast<std::uint16_t>(_arenaNext + pendingArena.bytes);
        _listCapacity = pendingArena.listCapacity;
    }
    pendingArena.start = nullptr;
}

NetworkObject::~NetworkObject() {
    for (std::uint8_t i = 0; i < _componentCount; ++i) {
        NetComponent* component = _components[i];
        if (InArena(component)) {
            component->~NetComponent();
        } else {
            delete component;
        }
    }
    if (!InArena(_components)) delete[] _components;
}

std::size_t NetworkObject::ComponentBytes() const { return _arenaEnd == 0 ? _arenaNext : 0; }

bool NetworkObject::InArena(const void* at) const {
    if (_arenaEnd == 0 || at == nullptr) return false;
    const auto* self = reinterpret_cast<const std::byte*>(this);
    const auto* place = static_cast<const std::byte*>(at);
    return place >= self && place < self + _arenaEnd;
}

void* NetworkObject::Carve(std::size_t size, std::size_t align) {
    if (_arenaEnd == 0) {
        // No shared storage: count what the component would take there
        // (its alignment from a start on ArenaAlign, at worst).
        const std::size_t worst =
            RoundUp(_arenaNext, align) + size + (align > ArenaAlign ? align - ArenaAlign : 0);
        _arenaNext = static_cast<std::uint16_t>(std::min<std::size_t>(worst, 0xFFFF));
        return nullptr;
    }
    auto* self = reinterpret_cast<std::byte*>(this);
    const auto next = reinterpret_cast<std::uintptr_t>(self + _arenaNext);
    const std::uintptr_t at = RoundUp(next, align);
    if (align > MaxAlign || at + size > reinterpret_cast<std::uintptr_t>(self + _arenaEnd))
        return nullptr;
    _arenaNext = static_cast<std::uint16_t>(at + size - reinterpret_cast<std::uintptr_t>(self));
    return reinterpret_cast<void*>(at);
}

void NetworkObject::ReserveList() {
    if (_components != nullptr || _listCapacity == 0) return;
    if (void* at = Carve(sizeof(NetComponent*) * _listCapacity, alignof(NetComponent*)))
        _components = static_cast<NetComponent**>(at);
}

void NetworkObject::Append(NetComponent* component) {
    const bool listInArena = InArena(_components);
    if (!listInArena || _componentCount == _listCapacity) {
        // A list of its own, one longer (the shared one, when full, is left).
        auto* list = new NetComponent*[_componentCount + 1u];
        for (std::uint8_t i = 0; i < _componentCount; ++i) list[i] = _components[i];
        if (!listInArena) delete[] _components;
        _components = list;
        _listCapacity = 0;
    }
    _components[_componentCount++] = component;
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
