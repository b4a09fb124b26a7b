#pragma once

// Replicated fields and lists of a networked component.
//
//   class PlayerBall : public engine::NetComponent {
//       engine::SyncVar<bool> isMoved{this, false};
//       engine::SyncVar<Vec2> posses{this, Vec2(-1, -1),
//                                    [this](Vec2 o, Vec2 n) { OnPoseChange(o, n); }};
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
// A SyncList's value in the full state is its list (int32 count, elements);
// in the delta state it is the operations since the last flush: an int32
// count, then per operation a byte code and its arguments
// (0 Add element | 1 Clear | 2 Insert int32 index, element |
//  3 Set int32 index, element | 4 RemoveAt int32 index).

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/net/net_object.h"

namespace engine {

template <class T>
class SyncVar final : public detail::ReplicatedMember {
public:
    using Hook = std::function<void(const T& oldValue, const T& newValue)>;

    explicit SyncVar(NetComponent* owner, T initial = T{}, Hook hook = {})
        : _owner(owner), _value(std::move(initial)), _hook(std::move(hook)) {
        _bit = owner->RegisterReplicated(this);
    }
    SyncVar(const SyncVar&) = delete;
    SyncVar& operator=(const SyncVar&) = delete;

    [[nodiscard]] const T& Get() const { return _value; }
    operator const T&() const { return _value; }  // NOLINT: reads like the value
    const T* operator->() const { return &_value; }

    void Set(T value) {
        if (_value == value) return;
        _value = std::move(value);
        _owner->MarkDirty(_bit);
    }
    SyncVar& operator=(T value) {
        Set(std::move(value));
        return *this;
    }
    [[nodiscard]] std::uint64_t Bit() const { return _bit; }

    void WriteFull(NetWriter& writer) const override { writer.Write(_value); }
    void WriteDelta(NetWriter& writer) const override { writer.Write(_value); }
    bool Stage(NetReader& reader, bool) override {
        T value{};
        if (!reader.Read(value)) return false;
        _staged = std::move(value);
        return true;
    }
    void Commit() override {
        if (!_staged) return;
        T old = std::move(_value);
        _value = std::move(*_staged);
        _staged.reset();
        if (_hook && !(old == _value)) _hook(old, _value);
    }
    void Discard() override { _staged.reset(); }

private:
    NetComponent* _owner;
    T _value;
    Hook _hook;
    std::uint64_t _bit = 0;
    std::optional<T> _staged;
};

template <class T>
class SyncList final : public detail::ReplicatedMember {
public:
    enum class Op : std::uint8_t { Add = 0, Clear = 1, Insert = 2, Set = 3, RemoveAt = 4 };
    // Runs on a client after a received change has been applied.
    using Hook = std::function<void()>;

    explicit SyncList(NetComponent* owner, Hook hook = {}) : _owner(owner), _hook(std::move(hook)) {
        _bit = owner->RegisterReplicated(this);
    }
    SyncList(const SyncList&) = delete;
    SyncList& operator=(const SyncList&) = delete;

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

    void WriteFull(NetWriter& writer) const override { writer.Write(_items); }
    void WriteDelta(NetWriter& writer) const override {
        writer.WriteInt32(_opCount);
        writer.WriteBytes(_ops.Bytes());
    }
    bool Stage(NetReader& reader, bool full) override {
        if (full) {
            std::vector<T> items;
            if (!reader.Read(items)) return false;
            _staged = std::move(items);
            return true;
        }
        std::int32_t count = 0;
        if (!reader.ReadCount(count, 1) || count < 0) return reader.Fail();
        std::vector<T> items = _items;
        for (std::int32_t i = 0; i < count; ++i) {
            if (!ApplyOp(reader, items)) return reader.Fail();
        }
        _staged = std::move(items);
        return true;
    }
    void Commit() override {
        if (!_staged) return;
        _items = std::move(*_staged);
        _staged.reset();
        if (_hook) _hook();
    }
    void Discard() override { _staged.reset(); }
    void ClearChanges() override {
        _ops.Clear();
        _opCount = 0;
    }

private:
    void Record(Op op, std::int32_t index, const T* item) {
        _ops.WriteByte(static_cast<std::uint8_t>(op));
        if (index >= 0) _ops.WriteInt32(index);
        if (item != nullptr) _ops.Write(*item);
        ++_opCount;
        _owner->MarkDirty(_bit);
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

    NetComponent* _owner;
    Hook _hook;
    std::uint64_t _bit = 0;
    std::vector<T> _items;
    NetWriter _ops;
    std::int32_t _opCount = 0;
    std::optional<std::vector<T>> _staged;
};

}  // namespace engine
