#pragma once

// A hash map from connection ids to small values, in one flat array: open
// addressing with linear probing, and deletion by shifting the entries of a
// run back (no tombstones). The server looks a connection up for every
// packet it sends and every observer of every changed object; a node-based
// map costs a cache miss or two per lookup at thousands of connections, this
// one mostly a single one. Id 0 means "no connection" everywhere and is
// never stored.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

template <class Value>
class FlatIdMap {
public:
    // The value stored for id, or null.
    [[nodiscard]] Value* Find(std::uint32_t id) {
        if (_count == 0 || id == 0) return nullptr;
        for (std::size_t i = Home(id);; i = Next(i)) {
            Slot& slot = _slots[i];
            if (slot.id == id) return &slot.value;
            if (slot.id == 0) return nullptr;
        }
    }
    [[nodiscard]] const Value* Find(std::uint32_t id) const {
        return const_cast<FlatIdMap*>(this)->Find(id);
    }

    // Stores or replaces the value for id.
    void Set(std::uint32_t id, Value value) {
        assert(id != 0);
        if (Value* held = Find(id)) {
            *held = std::move(value);
            return;
        }
        // Up to seven eighths full: ids are mostly consecutive and their
        // hashes spread evenly, so runs stay short, and a table of a server's
        // objects (two dozen a room) keeps one size over a wider range of
        // rooms.
        if ((_count + 1) * 8 > _slots.size() * 7) Grow();
        std::size_t i = Home(id);
        while (_slots[i].id != 0) i = Next(i);
        _slots[i] = {id, std::move(value)};
        ++_count;
    }

    // Removes id; false when it was not there.
    bool Erase(std::uint32_t id) {
        if (_count == 0 || id == 0) return false;
        std::size_t hole = Home(id);
        while (_slots[hole].id != id) {
            if (_slots[hole].id == 0) return false;
            hole = Next(hole);
        }
        // Entries after the hole that would be cut off from their home move up.
        for (std::size_t i = Next(hole); _slots[i].id != 0; i = Next(i)) {
            const std::size_t home = Home(_slots[i].id);
            const bool reachable =
                hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (reachable) continue;
            _slots[hole] = std::move(_slots[i]);
            hole = i;
        }
        _slots[hole] = Slot{};
        --_count;
        return true;
    }

    [[nodiscard]] std::size_t Size() const { return _count; }
    [[nodiscard]] bool empty() const { return _count == 0; }

    template <class Visit>
    void ForEach(Visit visit) {
        for (Slot& slot : _slots)
            if (slot.id != 0) visit(slot.id, slot.value);
    }

    void Clear() {
        _slots.clear();
        _count = 0;
    }

    struct Slot {
        std::uint32_t id = 0;
        Value value{};
    };

    // Walks the stored entries (as `const auto& [id, value]`), in slot order;
    // the map must not change during the walk.
    class ConstIterator {
    public:
        ConstIterator(const Slot* at, const Slot* end) : _at(at), _end(end) { Skip(); }
        const Slot& operator*() const { return *_at; }
        const Slot* operator->() const { return _at; }
        ConstIterator& operator++() {
            ++_at;
            Skip();
            return *this;
        }
        bool operator==(const ConstIterator& other) const { return _at == other._at; }

    private:
        void Skip() {
            while (_at != _end && _at->id == 0) ++_at;
        }
        const Slot* _at;
        const Slot* _end;
    };
    [[nodiscard]] ConstIterator begin() const {
        return {_slots.data(), _slots.data() + _slots.size()};
    }
    [[nodiscard]] ConstIterator end() const {
        return {_slots.data() + _slots.size(), _slots.data() + _slots.size()};
    }

private:
    [[nodiscard]] std::size_t Home(std::uint32_t id) const {
        // Fibonacci hashing: ids are mostly consecutive.
        return static_cast<std::size_t>((id * 2654435769u) >> _shift) & (_slots.size() - 1);
    }
    [[nodiscard]] std::size_t Next(std::size_t i) const { return (i + 1) & (_slots.size() - 1); }

    void Grow() {
        std::vector<Slot> old = std::move(_slots);
        const std::size_t size = old.empty() ? 16 : old.size() * 2;
        _slots.assign(size, Slot{});
        _shift = 32;
        for (std::size_t s = size; s > 1; s >>= 1) --_shift;
        _count = 0;
        for (Slot& slot : old) {
            if (slot.id == 0) continue;
            std::size_t i = Home(slot.id);
            while (_slots[i].id != 0) i = Next(i);
            _slots[i] = std::move(slot);
            ++_count;
        }
    }

    std::vector<Slot> _slots;
    std::size_t _count = 0;
    unsigned _shift = 32;
};

}  // namespace engine
