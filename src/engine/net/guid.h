#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A 16-byte identifier value, used as the match identifier of networked
// objects. The all-zero value is the empty identifier.
//
// Text form: 32 lowercase hex digits in groups 8-4-4-4-12, the bytes taken in
// the order 3 2 1 0 - 5 4 - 7 6 - 8 9 - 10 11 12 13 14 15 (the first three
// groups read as little-endian numbers), e.g. "03020100-0504-0706-0809-0a0b0c0d0e0f"
// for the bytes 00 01 02 ... 0f.
struct Guid {
    static constexpr std::size_t Size = 16;
    std::array<std::uint8_t, Size> bytes{};

    constexpr Guid() = default;
    constexpr explicit Guid(const std::array<std::uint8_t, Size>& value) : bytes(value) {}

    [[nodiscard]] static constexpr Guid Empty() { return Guid{}; }
    [[nodiscard]] constexpr bool IsEmpty() const {
        for (std::uint8_t b : bytes) {
            if (b != 0) return false;
        }
        return true;
    }

    // The text form described above.
    [[nodiscard]] std::string ToString() const;
    // Reads the text form (hex digits of either case); nullopt when malformed.
    [[nodiscard]] static std::optional<Guid> Parse(std::string_view text);

    constexpr bool operator==(const Guid&) const = default;
};

}  // namespace engine

template <>
struct std::hash<engine::Guid> {
    std::size_t operator()(const engine::Guid& guid) const noexcept {
        // FNV-1a over the bytes: cheap and well spread for random identifiers.
        std::uint64_t h = 14695981039346656037ull;
        for (std::uint8_t b : guid.bytes) {
            h ^= b;
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};
