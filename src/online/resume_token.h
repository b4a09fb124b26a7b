#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ballfall {

// A resume token: a seat identifier and a secret, both drawn from the
// system's cryptographic source, written as 48 lower-case hexadecimal
// digits (16 for the seat, 32 for the secret). The seat part only finds the
// seat; the secret is what proves the holder, and it is compared in
// constant time. Neither is ever written to a log.
struct ResumeToken {
    static constexpr std::size_t SecretBytes = 16;
    static constexpr std::size_t TextLength = 16 + 2 * SecretBytes;

    std::uint64_t seat = 0;
    std::array<std::uint8_t, SecretBytes> secret{};

    // A new token; none when the cryptographic source fails.
    [[nodiscard]] static std::optional<ResumeToken> Draw();
    // Reads the text form; none unless it is exactly TextLength hex digits.
    [[nodiscard]] static std::optional<ResumeToken> Parse(std::string_view text);
    [[nodiscard]] std::string Text() const;
    // Whether `other` carries the same secret, in time that does not depend
    // on where the secrets differ.
    [[nodiscard]] bool SecretMatches(const ResumeToken& other) const;
};

}  // namespace ballfall
