#pragma once

// A set of ids kept as a sorted vector: what the server keeps per object
// (the connections that see it, usually two) and per connection (the
// objects it sees, a few dozen). At those sizes a vector is smaller than a
// hash set by far (no bucket array, no node per id) and as fast to search;
// iteration runs in id order.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

template <class Id>
class IdSet {
public:
    using const_iterator = typename std::vector<Id>::const_iterator;

    // False when it was there already.
    bool insert(Id id) {
        auto at = std::lower_bound(_ids.begin(), _ids.end(), id);
        if (at != _ids.end() && *at == id) return false;
        _ids.insert(at, id);
        return true;
    }
    // Number removed: 0 or 1.
    std::size_t erase(Id id) {
        auto at = std::lower_bound(_ids.begin(), _ids.end(), id);
        if (at == _ids.end() || *at != id) return 0;
        _ids.erase(at);
        return 1;
    }
    [[nodiscard]] bool contains(Id id) const {
        return std::binary_search(_ids.begin(), _ids.end(), id);
    }
    void clear() { _ids.clear(); }
    // Empties the set and lets its storage go (a set filled in bursts, so
    // that it does not keep the largest burst's room between them).
    void release() { std::vector<Id>().swap(_ids); }
    [[nodiscard]] bool empty() const { return _ids.empty(); }
    [[nodiscard]] std::size_t size() const { return _ids.size(); }
    [[nodiscard]] const_iterator begin() const { return _ids.begin(); }
    [[nodiscard]] const_iterator end() const { return _ids.end(); }

private:
    std::vector<Id> _ids;
};

}  // namespace engine
