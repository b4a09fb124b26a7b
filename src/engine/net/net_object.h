#pragma once

// Networked objects and their components.
//
// A NetworkObject is made from a registered template (a function that adds
// its components) and spawned by the server, which gives it a network id and
// perhaps an owning connection. Its components derive from NetComponent; each
// has a fixed index on its object, in the order the template added them, and
// declares its replicated fields (sync_field.h) and remote calls
// (remote_call.h). A MatchComponent on an object decides which clients see it.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/net/bytes.h"
#include "engine/net/flat_id_map.h"
#include "engine/net/guid.h"
#include "engine/net/id_set.h"
#include "engine/net/net_types.h"
#include "engine/net/remote_call.h"

namespace engine {

class NetObjects;
class NetworkServer;
class NetworkClient;

namespace detail {

class ReplicatedMember;

// What one kind of replicated member does (a field of one value type and
// change hook, a list of one element type): a table of plain functions, one
// per kind for the whole program, so that a member holds a two-byte number
// for it instead of a virtual-table pointer (a server holds five fields on
// each of its balls).
struct MemberOps {
    void (*writeFull)(const ReplicatedMember& member, NetWriter& writer);
    void (*writeDelta)(const ReplicatedMember& member, NetWriter& writer);
    bool (*check)(const ReplicatedMember& member, NetReader& reader, bool full);
    void (*apply)(ReplicatedMember& member, NetReader& reader, bool full);
    // Null when the kind records nothing beside its value.
    void (*clearChanges)(ReplicatedMember& member);
    void (*takeDelta)(ReplicatedMember& member, NetWriter& writer);
};

// The program's member kinds, numbered as they are first used.
inline constexpr std::size_t MaxMemberKinds = 1024;
inline const MemberOps* memberKinds[MaxMemberKinds] = {};
// Numbers a kind (once per kind: the caller keeps the number); stops the
// program when there are more kinds than MaxMemberKinds.
[[nodiscard]] std::uint16_t RegisterMemberKind(const MemberOps& ops);

// One replicated field or list of a component (sync_field.h). It lives inside
// its component and is found from it by its offset, so it holds no pointers:
// the component's fields form a chain of offsets in declaration order, and
// each names its kind's table by number.
// Reading is in two passes so that a state message that is refused part-way
// changes nothing: Check reads without storing, Apply then reads again and
// stores.
class ReplicatedMember {
public:
    ReplicatedMember(const ReplicatedMember&) = delete;
    ReplicatedMember& operator=(const ReplicatedMember&) = delete;

    void WriteFull(NetWriter& writer) const { Ops().writeFull(*this, writer); }
    void WriteDelta(NetWriter& writer) const { Ops().writeDelta(*this, writer); }
    // Reads a value as Apply would, storing nothing; false when refused.
    [[nodiscard]] bool Check(NetReader& reader, bool full) const {
        return Ops().check(*this, reader, full);
    }
    // Reads a value that Check accepted and stores it, running the change
    // hook (clients).
    void Apply(NetReader& reader, bool full) { Ops().apply(*this, reader, full); }
    // Forgets the changes recorded since the last flush.
    void ClearChanges() {
        if (const MemberOps& ops = Ops(); ops.clearChanges != nullptr) ops.clearChanges(*this);
    }
    // The flush's one call per changed member: WriteDelta, then
    // ClearChanges.
    void TakeDelta(NetWriter& writer) { Ops().takeDelta(*this, writer); }

    // The member's dirty bit: 1, 2, 4, ... in declaration order.
    [[nodiscard]] std::uint64_t Bit() const { return std::uint64_t{1} << _index; }

protected:
    // Registers with `owner`, which must contain the member; `kind` is the
    // number of the member's table (RegisterMemberKind).
    ReplicatedMember(NetComponent* owner, std::uint16_t kind);
    // Members are destroyed only as parts of their component.
    ~ReplicatedMember() = default;

    void MarkDirty();
    [[nodiscard]] NetComponent& OwnerComponent() const;

private:
    friend class engine::NetComponent;

    [[nodiscard]] const MemberOps& Ops() const { return *memberKinds[_kind]; }

    // Bytes from the owning component to this member, and to the next one
    // (0: this is the last).
    std::uint16_t _ownerOffset = 0;
    std::uint16_t _nextOffset = 0;
    std::uint16_t _kind = 0;
    std::uint8_t _index = 0;
};

// The server or client side that an object lives on.
class NetSide {
public:
    virtual ~NetSide() = default;
    [[nodiscard]] virtual bool IsServerSide() const = 0;
    [[nodiscard]] virtual NetObjects& Objects() = 0;
    virtual void MarkDirty(NetworkObject& object) = 0;
    virtual void MatchChanged(NetworkObject& object) = 0;
    virtual void QueueCall(NetComponent& component, const CallInfo& call,
                           const NetWriter& arguments) = 0;
};

}  // namespace detail

// Base of every networked component.
class NetComponent {
public:
    NetComponent() = default;
    virtual ~NetComponent() = default;
    NetComponent(const NetComponent&) = delete;
    NetComponent& operator=(const NetComponent&) = delete;

    [[nodiscard]] NetworkObject& Object() const { return *_object; }
    [[nodiscard]] std::uint8_t ComponentIndex() const { return _index; }
    // True when the object lives on an active server / client side.
    [[nodiscard]] bool IsServer() const;
    [[nodiscard]] bool IsClient() const;
    // On a client: the object is this client's own player object.
    [[nodiscard]] bool IsLocalPlayer() const;

    // The first component of type T on the same object, or null.
    template <class T>
    [[nodiscard]] T* GetComponent() const;

    // Notices, on the side they name. OnCreated runs on both sides once every
    // component of the object has been added: before the object is spawned
    // (server) or its state is read (client), so IsServer()/IsClient() are
    // still false there.
    virtual void OnCreated() {}
    virtual void OnStartServer() {}
    // The server stops serving the object: it is destroyed, its owner's
    // connection is gone, or the server shuts down. Runs once.
    virtual void OnStopServer() {}
    virtual void OnStartClient() {}
    // On the owning client, after OnStartClient of its own player object.
    virtual void OnStartLocalPlayer() {}
    virtual void OnStopClient() {}

    // The class's remote calls; null when it has none.
    [[nodiscard]] virtual const CallTable* RemoteCalls() const { return nullptr; }

    // Sends a remote call declared in RemoteCalls(), naming its handler:
    // `Send(&GamePlayer::CmdMoveSelector, i, j)`. Refused with a log line
    // when sent from the wrong side or, for a command, without ownership.
    template <class C, class... Params, class... Args>
    void Send(void (C::*handler)(Params...), Args&&... args) {
        static_assert(sizeof...(Params) == sizeof...(Args), "wrong number of call arguments");
        const CallTable* table = RemoteCalls();
        const CallInfo* call = table ? table->FindHandler(handler) : nullptr;
        if (call == nullptr) {
            Log::Error("A remote call is sent that is not in the call table of {}.",
                       table ? table->ClassName() : std::string("its class"));
            return;
        }
        const ScratchWriter scratch;
        NetWriter& writer = *scratch;
        (writer.Write(detail::Implicit<std::remove_cvref_t<Params>>(std::forward<Args>(args))),
         ...);
        SendCall(*call, writer);
    }

    // The most replicated members one component may declare.
    static constexpr std::uint8_t MaxReplicated = 32;

    // Replicated state (used by the networking layer).
    [[nodiscard]] std::uint64_t DirtyMask() const { return _dirty; }
    [[nodiscard]] bool HasReplicated() const { return _replicatedCount != 0; }
    void WriteFullState(NetWriter& writer) const;
    void WriteDeltaState(NetWriter& writer) const;
    // Reads a full or delta state without storing it; false when refused.
    [[nodiscard]] bool CheckState(NetReader& reader, bool full) const;
    // Reads a state that CheckState accepted and stores it (hooks run).
    void ApplyState(NetReader& reader, bool full);
    void ClearChanges();
    // WriteDeltaState then ClearChanges, reading only the changed members
    // (and those before the last of them): the flush's path.
    void TakeDeltaState(NetWriter& writer);

private:
    friend class NetworkObject;
    friend class detail::ReplicatedMember;

    // Replicated members register in declaration order.
    void RegisterReplicated(detail::ReplicatedMember& member);
    void MarkDirty(std::uint64_t bit);
    void SendCall(const CallInfo& call, const NetWriter& arguments);
    [[nodiscard]] detail::ReplicatedMember* MemberAt(std::uint16_t offset) const;
    // Calls visit(member, bit) for each replicated member in declaration order.
    template <class Visit>
    void ForEachMember(Visit&& visit) const {
        std::uint16_t offset = _firstReplicated;
        for (std::uint8_t i = 0; i < _replicatedCount; ++i) {
            detail::ReplicatedMember* member = MemberAt(offset);
            visit(*member, std::uint64_t{1} << i);
            offset = member->_nextOffset;
        }
    }
    // The mask of every member.
    [[nodiscard]] std::uint64_t FullMask() const {
        return (std::uint64_t{1} << _replicatedCount) - 1;
    }

    NetworkObject* _object = nullptr;
    // The changed members' bits. The wire's mask has 64 bits; a component
    // has at most MaxReplicated members, so 32 are kept (every component of
    // every object pays for this word).
    std::uint32_t _dirty = 0;
    std::uint8_t _index = 0;
    std::uint8_t _replicatedCount = 0;
    std::uint16_t _firstReplicated = 0;
};

// Holds an object's match identifier. A client sees exactly the objects
// whose identifier equals that of its own player object; an object without a
// match component is seen by every client.
class MatchComponent : public NetComponent {
public:
    static constexpr std::string_view NetTypeName = "MatchComponent";

    [[nodiscard]] const Guid& GetMatchId() const { return _matchId; }
    // On the server, changes which clients see the object from the next flush.
    void SetMatchId(const Guid& matchId);

private:
    Guid _matchId;
};

class NetworkObject : public std::enable_shared_from_this<NetworkObject> {
public:
    // `templateName` must outlive the object: it is the registry's own copy
    // of the name (NetTemplates), shared by every object of the template.
    explicit NetworkObject(const std::string& templateName);
    // Destroys the components in the order they were added.
    ~NetworkObject();

    // A new object whose components are to share its allocation: `arenaBytes`
    // after the object's own record hold its component list (room for
    // `listCapacity` entries) and then its components as they are added, as
    // long as they fit (the rest are allocated on their own). NetTemplates
    // learns both figures from a template's first object.
    [[nodiscard]] static std::shared_ptr<NetworkObject> Make(const std::string& templateName,
                                                             std::size_t arenaBytes,
                                                             std::uint8_t listCapacity);
    // The bytes of shared storage that the components added so far would
    // have taken (the list not included).
    [[nodiscard]] std::size_t ComponentBytes() const;
    NetworkObject(const NetworkObject&) = delete;
    NetworkObject& operator=(const NetworkObject&) = delete;

    // Adds a component (templates only, before the object is spawned).
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        assert(_netId == 0 && _componentCount < 255);
        ReserveList();
        void* at = Carve(sizeof(T), alignof(T));
        T* component = at != nullptr ? new (at) T(std::forward<Args>(args)...)
                                     : new T(std::forward<Args>(args)...);
        component->_object = this;
        component->_index = _componentCount;
        Append(component);
        return *component;
    }

    template <class T>
    [[nodiscard]] T* GetComponent() const {
        for (NetComponent* component : Components()) {
            if (auto* found = dynamic_cast<T*>(component)) return found;
        }
        return nullptr;
    }
    [[nodiscard]] NetComponent* ComponentAt(std::size_t index) const {
        return index < _componentCount ? _components[index] : nullptr;
    }
    [[nodiscard]] std::size_t ComponentCount() const { return _componentCount; }

    [[nodiscard]] std::string_view TemplateName() const { return *_templateName; }
    [[nodiscard]] NetId GetNetId() const { return _netId; }
    // Owning connection on the server; 0 for none.
    [[nodiscard]] ConnectionId Owner() const { return _owner; }
    [[nodiscard]] bool IsSpawned() const { return _netId != 0 && !_destroyed; }
    [[nodiscard]] bool IsDestroyed() const { return _destroyed; }
    [[nodiscard]] bool IsServer() const { return _side != nullptr && _side->IsServerSide(); }
    [[nodiscard]] bool IsClient() const { return _side != nullptr && !_side->IsServerSide(); }
    // On a client: this is the client's own player object.
    [[nodiscard]] bool IsLocalPlayer() const { return _localPlayer; }
    // On the server: a player object whose connection is gone and whose seat
    // is held for a reconnect (NetworkServer::SetSeatHolder). No one owns it;
    // target calls to it are dropped.
    [[nodiscard]] bool IsHeld() const { return _held; }
    // The match identifier, or the empty one when the object has no match
    // component.
    [[nodiscard]] Guid MatchId() const;

    // Lifecycle notices, sent by the side the object lives on.
    void NotifyCreated();
    void NotifyStartServer();
    void NotifyStopServer();
    void NotifyStartClient();
    void NotifyStartLocalPlayer();
    void NotifyStopClient();

private:
    friend class NetComponent;
    friend class MatchComponent;
    friend class NetworkServer;
    friend class NetworkClient;

    [[nodiscard]] std::span<NetComponent* const> Components() const {
        return {_components, _componentCount};
    }
    // Shared storage for `size` bytes aligned to `align`, or null when there
    // is none or it is used up (then the bytes are only counted).
    [[nodiscard]] void* Carve(std::size_t size, std::size_t align);
    [[nodiscard]] bool InArena(const void* at) const;
    // Gives the object its component list in the shared storage, before the
    // first component.
    void ReserveList();
    // Adds a component at the end of the list; a list outside the shared
    // storage is sized exactly (objects are built once, and spare room would
    // be kept for their lifetime).
    void Append(NetComponent* component);

    // The record is laid out small: a server holds one per networked object,
    // some two dozen per running game (the flags are bits, the name and the
    // component list are one pointer each, and the fields are ordered so
    // that no padding is left between them).
    const std::string* _templateName;
    // The components in index order: in the shared storage (see Make) or
    // allocated, as are the components themselves (InArena tells which).
    NetComponent** _components = nullptr;
    detail::NetSide* _side = nullptr;
    NetId _netId = 0;
    ConnectionId _owner = 0;
    bool _localPlayer : 1 = false;
    bool _held : 1 = false;
    bool _destroyed : 1 = false;
    bool _destroyRequested : 1 = false;
    bool _serverStarted : 1 = false;
    bool _clientStarted : 1 = false;

    // Server bookkeeping: who sees the object, and what to flush.
    bool _indexed : 1 = false;
    bool _global : 1 = false;
    // Listed among the server's changed objects for the next flush.
    bool _dirtyListed = false;
    // Listed among the objects whose visibility the next flush works out
    // (spawned, or changed match).
    bool _visibilityListed = false;
    std::uint8_t _componentCount = 0;
    std::uint8_t _listCapacity = 0;
    // The shared storage, as offsets from the record: the next free byte and
    // the end (0: none, and then _arenaNext counts what would have been used).
    std::uint16_t _arenaNext = 0;
    std::uint16_t _arenaEnd = 0;
    // The server's cleanup count (its low 16 bits) when the object was last
    // spawned to a connection: a changed object not spawned to anyone since
    // the last cleanup sends its delta to every observer without asking each
    // whether it was just sent the object whole. (An equal count from long
    // ago only costs the asking.)
    std::uint16_t _shownAt = 0;
    // The components changed since the last flush, bit i for component i
    // (the last bit for every component from there on), so that the flush
    // reads only those.
    std::uint32_t _dirtyComponents = 0;
    IdSet<ConnectionId> _observers;
    // While indexed under a match: that match's identifier, the key of the
    // server's entry that lists the object (a node key, which stays where it
    // is while the entry lists anyone). Null for a global or unindexed object.
    const Guid* _indexedMatch = nullptr;
};

#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(NetworkObject) <= 96, "a networked object's record stays compact");
static_assert(sizeof(NetComponent) <= 24, "a component's networking part stays compact");
#endif

template <class T>
T* NetComponent::GetComponent() const {
    return _object ? _object->GetComponent<T>() : nullptr;
}

// The objects one side has: a server the objects it spawned, a client those it
// was sent. Resolves references in messages.
//
// The objects are kept in one flat table by id (FlatIdMap): a server holds
// some two dozen per running game, and a node-based map's node and bucket
// cost about twice a table slot's 24 bytes each.
class NetObjects {
public:
    using Table = FlatIdMap<std::shared_ptr<NetworkObject>>;

    [[nodiscard]] NetworkObject* Find(NetId id) const {
        const std::shared_ptr<NetworkObject>* object = _objects.Find(id);
        return object == nullptr ? nullptr : object->get();
    }
    [[nodiscard]] std::shared_ptr<NetworkObject> FindShared(NetId id) const {
        const std::shared_ptr<NetworkObject>* object = _objects.Find(id);
        return object == nullptr ? nullptr : *object;
    }
    // Adds or replaces the object of its id (which is not 0).
    void Add(std::shared_ptr<NetworkObject> object) {
        const NetId id = object->GetNetId();
        _objects.Set(id, std::move(object));
    }
    std::shared_ptr<NetworkObject> Remove(NetId id) {
        std::shared_ptr<NetworkObject>* held = _objects.Find(id);
        if (held == nullptr) return nullptr;
        auto object = std::move(*held);
        _objects.Erase(id);
        return object;
    }
    [[nodiscard]] std::size_t Count() const { return _objects.Size(); }
    // Every object, as `const auto& [id, object]`; not to be changed during
    // the walk.
    [[nodiscard]] const Table& All() const { return _objects; }
    void Clear() { _objects.Clear(); }

private:
    Table _objects;
};

// A weak reference to a networked component: none once its object is
// destroyed.
template <class T>
class NetRef {
public:
    NetRef() = default;
    // Converts from the pointer it stands for.
    NetRef(T* component) {
        if (component != nullptr) {
            _object = component->Object().weak_from_this();
            _component = component;
        }
    }
    // A component lives exactly as long as its object (components are never
    // removed), so while the weak pointer has not expired the pointer kept
    // here is good. Cheap: the game resolves references on every turn.
    [[nodiscard]] T* Get() const {
        if (_component == nullptr || _object.expired()) return nullptr;
        return _component->Object().IsDestroyed() ? nullptr : _component;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // A hint before a walk over many cold references: asks for the lines
    // around the component, where an object made in one allocation keeps
    // its counts and record (the 150 bytes or so before a template's first
    // components) and the component's own fields, so that the walk's misses
    // overlap instead of coming one after the other. Nothing is read, and
    // the reference may have expired.
    void Prefetch() const {
        if (_component == nullptr) return;
        const auto at = reinterpret_cast<std::uintptr_t>(_component);
        // Points 64 bytes apart touch every line from 160 bytes before to 96 after.
        __builtin_prefetch(reinterpret_cast<const void*>(at - 160));
        __builtin_prefetch(reinterpret_cast<const void*>(at - 96));
        __builtin_prefetch(reinterpret_cast<const void*>(at - 32));
        __builtin_prefetch(reinterpret_cast<const void*>(at + 32));
        __builtin_prefetch(reinterpret_cast<const void*>(at + 96));
    }
    bool operator==(const NetRef& other) const { return Get() == other.Get(); }

private:
    std::weak_ptr<NetworkObject> _object;
    T* _component = nullptr;
};

// ---- references to networked components in messages -----------------------
//
// uint32 network id of the component's object, 0 for none; when not 0, one
// byte follows: the component's index on its object.

void WriteComponentReference(NetWriter& writer, const NetComponent* component);
// Resolves among the reader's objects; unknown objects and components of
// another type read as none.
[[nodiscard]] bool ReadComponentReference(NetReader& reader, NetComponent*& component);

template <class T>
inline constexpr std::size_t NetMinBytes<T*> = 4;
template <class T>
inline constexpr std::size_t NetMinBytes<NetRef<T>> = 4;

template <class T>
requires std::is_base_of_v<NetComponent, T>
void NetWrite(NetWriter& writer, T* component) { WriteComponentReference(writer, component); }
template <class T>
void NetWrite(NetWriter& writer, const NetRef<T>& reference) {
    WriteComponentReference(writer, reference.Get());
}
template <class T>
requires std::is_base_of_v<NetComponent, T>
[[nodiscard]] bool NetRead(NetReader& reader, T*& component) {
    NetComponent* found = nullptr;
    if (!ReadComponentReference(reader, found)) return false;
    component = dynamic_cast<T*>(found);
    return true;
}
template <class T>
[[nodiscard]] bool NetRead(NetReader& reader, NetRef<T>& reference) {
    T* component = nullptr;
    if (!NetRead(reader, component)) return false;
    reference = NetRef<T>(component);
    return true;
}

}  // namespace engine
