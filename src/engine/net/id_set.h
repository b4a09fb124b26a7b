#pragma once

// A set of ids kept sorted in one array: what the server keeps per object
// (the connections that see it, usually two) and per connection (the
// objects it sees, a few dozen). At those sizes an array is smaller than a
// hash set by far (no bucket array, no node per id) and as fast to search;
// iteration runs in id order.
//
// The first few ids live inside the set itself (16 bytes' worth: four
// 32-bit ids), so an object seen by the two members of its room costs no
// allocation at all; a larger set moves to the heap. The set is 24 bytes,
// as a vector is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

template <class Id>
class IdSet {
    static_assert(std::is_trivially_copyable_v<Id>, "ids are copied as bytes");

public:
    using const_iterator = const Id*;
    // Ids held without an allocation.
    static constexpr std::uint32_t InlineCapacity =
        sizeof(Id) >= 16 ? 1 : static_cast<std::uint32_t>(16 / sizeof(Id));

    IdSet() = default;
    IdSet(const IdSet& other) { CopyFrom(other); }
    IdSet(IdSet&& other) noexcept { TakeFrom(other); }
    IdSet& operator=(const IdSet& other) {
        if (this != &other) {
            release();
            CopyFrom(other);
        }
        return *this;
    }
    IdSet& operator=(IdSet&& other) noexcept {
        if (this != &other) {
            release();
            TakeFrom(other);
        }
        return *this;
    }
    ~IdSet() { release(); }

    // False when it was there already.
    bool insert(Id id) {
        Id* first = Data();
        Id* at = std::lower_bound(first, first + _size, id);
        if (at != first + _size && *at == id) return false;
        const std::size_t index = static_cast<std::size_t>(at - first);
        if (_size == _capacity) Grow();
        first = Data();
        std::memmove(first + index + 1, first + index, (_size - index) * sizeof(Id));
        first[index] = id;
        ++_size;
        return true;
    }
    // Number removed: 0 or 1.
    std::size_t erase(Id id) {
        Id* first = Data();
        Id* at = std::lower_bound(first, first + _size, id);
        if (at == first + _size || *at != id) return 0;
        std::memmove(at, at + 1, static_cast<std::size_t>(first + _size - (at + 1)) * sizeof(Id));
        --_size;
        return 1;
    }
    [[nodiscard]] bool contains(Id id) const { return std::binary_search(begin(), end(), id); }
    void clear() { _size = 0; }
    // Empties the set and lets its heap storage go (a set filled in bursts,
    // so that it does not keep the largest burst's room between them).
    void release() {
        if (OnHeap()) std::allocator<Id>().deallocate(_storage.heap, _capacity);
        _capacity = InlineCapacity;
        _size = 0;
    }
    [[nodiscard]] bool empty() const { return _size == 0; }
    [[nodiscard]] std::size_t size() const { return _size; }
    [[nodiscard]] const_iterator begin() const { return Data(); }
    [[nodiscard]] const_iterator end() const { return Data() + _size; }

private:
    [[nodiscard]] bool OnHeap() const { return _capacity > InlineCapacity; }
    [[nodiscard]] Id* Data() { return OnHeap() ? _storage.heap : _storage.inlineIds; }
    [[nodiscard]] const Id* Data() const { return OnHeap() ? _storage.heap : _storage.inlineIds; }

    void Grow() {
        const std::uint32_t capacity = _capacity * 2;
        Id* heap = std::allocator<Id>().allocate(capacity);
        std::memcpy(heap, Data(), _size * sizeof(Id));
        if (OnHeap()) std::allocator<Id>().deallocate(_storage.heap, _capacity);
        _storage.heap = heap;
        _capacity = capacity;
    }
    // Into an empty, inline set.
    void CopyFrom(const IdSet& other) {
        if (other._size > InlineCapacity) {
            _storage.heap = std::allocator<Id>().allocate(other._size);
            _capacity = other._size;
        }
        std::memcpy(Data(), other.Data(), other._size * sizeof(Id));
        _size = other._size;
    }
    void TakeFrom(IdSet& other) noexcept {
        std::memcpy(&_storage, &other._storage, sizeof _storage);
        _size = other._size;
        _capacity = other._capacity;
        other._capacity = InlineCapacity;
        other._size = 0;
    }

    union Storage {
        Id inlineIds[InlineCapacity];
        Id* heap;
    } _storage{};
    std::uint32_t _size = 0;
    std::uint32_t _capacity = InlineCapacity;
};

}  // namespace engine
