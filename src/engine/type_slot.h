#pragma once

#include <cstddef>

namespace engine::detail {

// A small number of its own for each type it is asked about, in the order
// asked (process-wide). Comparing two is comparing integers, where two
// std::type_index values of different types compare their names with
// strcmp, and hashing one hashes its name.
std::size_t NextTypeSlot();
template <class T>
std::size_t TypeSlot() {
    static const std::size_t slot = NextTypeSlot();
    return slot;
}

}  // namespace engine::detail
