#pragma once

// std::bit_cast where the standard library has it (g++'s libstdc++); the
// compiler built-in it is made of where it does not (the browser build's
// libc++ 13). Same result on both: the object representation reinterpreted.

#include <bit>
#include <type_traits>

namespace engine {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) [[nodiscard]] constexpr To
    BitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

}  // namespace engine
