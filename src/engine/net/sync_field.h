#pragma once

// Replicated fields and lists of a networked component.
//
//   class PlayerBall : public engine::NetComponent {
//       void OnPoseChange(Vec2 oldValue, Vec2 newValue);
//       engine::SyncVar<bool> isMoved{this, false};
//       engine::SyncVar<Vec2, &PlayerBall::OnPoseChange> posses{this, Vec2(-1, -1)};
//   };
//
// Members register in declaration order and get the dirty bits 1, 2, 4, ...
// Only the server's assignments travel: assigning a value equal to the held
// one does nothing; a different value is stored and marks the member dirty.
// Full state: every member in declaration order. Delta state: the dirty mask
// (uint64, little-endian) and then the dirty members in declaration order.
// A client stores each value it reads and, when the member has a change hook
// and the value differs from the one held before, runs the hook with
// (old, new). Hooks never run on the server.
//
// A field is its value and seven bytes of bookkeeping (net_object.h): its
// place among its component's fields and the number of its kind's table of
// operations (MemberOps, one per value type and hook); the server holds no
// hook, staged copy or virtual-table pointer per field.
//
// A SyncList's value in the full state is its list (int32 count, elements);
// in the delta state it is the operations since the last flush: an int32
// count, then per operation a byte code and its arguments
// (0 Add element | 1 Clear | 2 Insert int32 index, element |
//  3 Set int32 index, element | 4 RemoveAt int32 index).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/net/net_object.h"

namespace engine {

namespace detail {

// The component class of a change hook `void (C::*)(T old, T new)`.
template <class Hook>
struct HookOwner;
template <class C, class A, class B>
struct HookOwner<void (C::*)(A, B)> {
    using Type = C;
};
template <class C>
struct HookOwner<void (C::*)()> {
    using Type = C;
};
template <class C, class R>
struct HookOwner<R (C::*)() const> {
    using Type = C;
};

}  // namespace detail

// A replicated field. Its change hook, if any, is a member function of the
// owning component named at compile time, so a field holds only its value
// and its place among the component's fields:
//
//   engine::SyncVar<Vec2, &PlayerBall::OnPoseChange> posses{this, Vec2(-1, -1)};
//
// `FullValue`, if given, is a const member function of the owning component
// that gives the value a full state (a spawn) carries, in place of the held
// one: for a value the server does not keep in the field because it can
// work it out whenever a client needs all of it (deltas still carry the
// held value).
template <class T, auto OnChange = nullptr, auto FullValue = nullptr>
class SyncVar final : public detail::ReplicatedMember {
public:
    explicit SyncVar(NetComponent* owner, T initial = T{})
        : detail::ReplicatedMember(owner, Kind()), _value(std::move(initial)) {}
    SyncVar(const SyncVar&) = delete;
    SyncVar& operator=(const SyncVar&) = delete;
    ~SyncVar() = default;

    [[nodiscard]] const T& Get() const { return _value; }
    operator const T&() const { return _value; }  // NOLINT: reads like the value
    const T* operator->() const { return &_value; }

    void Set(T value) {
        if (_value == value) return;
        _value = std::move(value);
        MarkDirty();
    }
    SyncVar& operator=(T value) {
        Set(std::move(value));
        return *this;
    }
    // Server: stores the value without marking the field dirty, so that no
    // delta carries it; the next full state (a spawn) does (or the
    // FullValue function's value, when the field has one). For a value the
    // clients work out themselves from another message.
    void SetWithoutDelta(T value) { _value = std::move(value); }
    // Clients: takes a value worked out from another message, running the
    // change hook exactly as a received change does.
    void Receive(T value) { Take(*this, std::move(value)); }

private:
    static const SyncVar& Self(const detail::ReplicatedMember& member) {
        return static_cast<const SyncVar&>(member);
    }
    static void WriteValue(const detail::ReplicatedMember& member, NetWriter& writer) {
        writer.Write(Self(member)._value);
    }
    static void WriteFullValue(const detail::ReplicatedMember& member, NetWriter& writer) {
        if constexpr (std::is_same_v<decltype(FullValue), std::nullptr_t>) {
            WriteValue(member, writer);
        } else {
            using Owner = typename detail::HookOwner<decltype(FullValue)>::Type;
            const auto& owner = static_cast<const Owner&>(Self(member).OwnerComponent());
            writer.Write(T((owner.*FullValue)()));
        }
    }
    static bool CheckValue(const detail::ReplicatedMember&, NetReader& reader, bool) {
        T value{};
        return reader.Read(value);
    }
    static void ApplyValue(detail::ReplicatedMember& member, NetReader& reader, bool) {
        T value{};
        if (!reader.Read(value)) return;
        Take(static_cast<SyncVar&>(member), std::move(value));
    }
    static void Take(SyncVar& self, T value) {
        if constexpr (std::is_same_v<decltype(OnChange), std::nullptr_t>) {
            self._value = std::move(value);
        } else {
            if (self._value == value) return;
            T old = std::exchange(self._value, std::move(value));
            using Owner = typename detail::HookOwner<decltype(OnChange)>::Type;
            (static_cast<Owner&>(self.OwnerComponent()).*OnChange)(old, self._value);
        }
    }
    // A field records nothing beside its value: its delta is its value, and
    // there is nothing to clear.
    static void TakeValue(detail::ReplicatedMember& member, NetWriter& writer) {
        WriteValue(member, writer);
    }
    static constexpr detail::MemberOps Ops{&WriteFullValue, &WriteValue, &CheckValue,
                                           &ApplyValue,     nullptr,     &TakeValue};
    static std::uint16_t Kind() {
        static const std::uint16_t kind = detail::RegisterMemberKind(Ops);
        return kind;
    }

    T _value;
};

// A replicated list. Its change hook, if any, is a member function of the
// owning component without arguments, run on a client after a received
// change has been applied.
template <class T, auto OnChange = nullptr>
class SyncList final : public detail::ReplicatedMember {
public:
    enum class Op : std::uint8_t { Add = 0, Clear = 1, Insert = 2, Set = 3, RemoveAt = 4 };

    explicit SyncList(NetComponent* owner) : detail::ReplicatedMember(owner, Kind()) {}
    SyncList(const SyncList&) = delete;
    SyncList& operator=(const SyncList&) = delete;
    ~SyncList() = default;

    [[nodiscard]] const std::vector<T>& Items() const { return _items; }
    [[nodiscard]] std::size_t size() const { return _items.size(); }
    [[nodiscard]] bool empty() const { return _items.empty(); }
    [[nodiscard]] const T& operator[](std::size_t i) const { return _items[i]; }
    [[nodiscard]] auto begin() const { return _items.begin(); }
    [[nodiscard]] auto end() const { return _items.end(); }

    void Add(T item) {
        Record(Op::Add, -1, &item);
        _items.push_back(std::move(item));
    }
    void Insert(std::size_t index, T item) {
        Record(Op::Insert, static_cast<std::int32_t>(index), &item);
        _items.insert(_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    }
    void Set(std::size_t index, T item) {
        Record(Op::Set, static_cast<std::int32_t>(index), &item);
        _items[index] = std::move(item);
    }
    void RemoveAt(std::size_t index) {
        Record(Op::RemoveAt, static_cast<std::int32_t>(index), nullptr);
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Removes the first item equal to item; false when there is none.
    bool Remove(const T& item) {
        for (std::size_t i = 0; i < _items.size(); ++i) {
            if (_items[i] == item) {
                RemoveAt(i);
                return true;
            }
        }
        return false;
    }
    void Clear() {
        Record(Op::Clear, -1, nullptr);
        _items.clear();
    }

private:
    static const SyncList& Self(const detail::ReplicatedMember& member) {
        return static_cast<const SyncList&>(member);
    }
    static SyncList& Self(detail::ReplicatedMember& member) {
        return static_cast<SyncList&>(member);
    }
    static void WriteItems(const detail::ReplicatedMember& member, NetWriter& writer) {
        writer.Write(Self(member)._items);
    }
    static void WriteOps(const detail::ReplicatedMember& member, NetWriter& writer) {
        const SyncList& self = Self(member);
        writer.WriteInt32(self._opCount);
        writer.WriteBytes(self._ops.Bytes());
    }
    static bool CheckState(const detail::ReplicatedMember& member, NetReader& reader, bool full) {
        std::vector<T> items;
        if (full) return reader.Read(items);
        // The operations must fit the list as it is.
        items = Self(member)._items;
        return ReadOps(reader, items);
    }
    static void ApplyState(detail::ReplicatedMember& member, NetReader& reader, bool full) {
        SyncList& self = Self(member);
        if (full) {
            std::vector<T> items;
            if (!reader.Read(items)) return;
            self._items = std::move(items);
        } else if (!ReadOps(reader, self._items)) {
            return;
        }
        if constexpr (!std::is_same_v<decltype(OnChange), std::nullptr_t>) {
            using Owner = typename detail::HookOwner<decltype(OnChange)>::Type;
            (static_cast<Owner&>(self.OwnerComponent()).*OnChange)();
        }
    }
    static void ClearOps(detail::ReplicatedMember& member) {
        SyncList& self = Self(member);
        self._ops.Clear();
        self._opCount = 0;
    }
    static void TakeOps(detail::ReplicatedMember& member, NetWriter& writer) {
        WriteOps(member, writer);
        ClearOps(member);
    }
    static constexpr detail::MemberOps Ops{&WriteItems, &WriteOps, &CheckState,
                                           &ApplyState, &ClearOps, &TakeOps};
    static std::uint16_t Kind() {
        static const std::uint16_t kind = detail::RegisterMemberKind(Ops);
        return kind;
    }

    void Record(Op op, std::int32_t index, const T* item) {
        _ops.WriteByte(static_cast<std::uint8_t>(op));
        if (index >= 0) _ops.WriteInt32(index);
        if (item != nullptr) _ops.Write(*item);
        ++_opCount;
        MarkDirty();
    }

    static bool ReadOps(NetReader& reader, std::vector<T>& items) {
        std::int32_t count = 0;
        if (!reader.ReadCount(count, 1) || count < 0) return reader.Fail();
        for (std::int32_t i = 0; i < count; ++i) {
            if (!ApplyOp(reader, items)) return reader.Fail();
        }
        return true;
    }

    static bool ApplyOp(NetReader& reader, std::vector<T>& items) {
        std::uint8_t code = 0;
        if (!reader.ReadByte(code)) return false;
        std::int32_t index = 0;
        T item{};
        switch (static_cast<Op>(code)) {
            case Op::Add:
                if (!reader.Read(item)) return false;
                items.push_back(std::move(item));
                return true;
            case Op::Clear:
                items.clear();
                return true;
            case Op::Insert:
                if (!reader.ReadInt32(index) || !reader.Read(item)) return false;
                if (index < 0 || static_cast<std::size_t>(index) > items.size()) return false;
                items.insert(items.begin() + index, std::move(item));
                return true;
            case Op::Set:
                if (!reader.ReadInt32(index) || !reader.Read(item)) return false;
                if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return false;
                items[static_cast<std::size_t>(index)] = std::move(item);
                return true;
            case Op::RemoveAt:
                if (!reader.ReadInt32(index)) return false;
                if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return false;
                items.erase(items.begin() + index);
                return true;
        }
        return false;
    }

    std::vector<T> _items;
    NetWriter _ops;
    std::int32_t _opCount = 0;
};

}  // namespace engine
