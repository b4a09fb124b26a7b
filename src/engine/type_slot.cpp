/*
 * Hands out consecutive integers from zero; relaxed ordering suffices because only uniqueness
 * matters.
 */
#include "engine/type_slot.h"

#include <atomic>

namespace engine::detail {

std::size_t NextTypeSlot() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine::detail
