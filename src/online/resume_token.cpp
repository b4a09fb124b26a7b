/*
 * Creates, writes, reads and compares resume tokens. Draw fills seat and secret from one block of
 * random bytes, and Text and Parse are inverses: both put the most significant digit first, the
 * seat before the secret. Failure of the random source or malformed text yields an empty optional,
 * never a partly filled token.
 */
#include "online/resume_token.h"

#if defined(__EMSCRIPTEN__)
// The browser build has no OpenSSL. It never holds seats (it is a client
// only), but the seat keeper is compiled in with the rest of online/.
#include <unistd.h>
#else
#include <openssl/crypto.h>
#include <openssl/rand.h>
#endif

namespace ballfall {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// Upper-case digits give -1 like any other character, so each token has exactly one accepted
// spelling.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<ResumeToken> ResumeToken::Draw() {
    std::array<std::uint8_t, 8 + SecretBytes> bytes{};
#if defined(__EMSCRIPTEN__)
    // The browser's crypto.getRandomValues.
    if (getentropy(bytes.data(), bytes.size()) != 0) return std::nullopt;
#else
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
#endif
    ResumeToken token;
    for (std::size_t k = 0; k < 8; ++k) token.seat = (token.seat << 8) | bytes[k];
    for (std::size_t k = 0; k < SecretBytes; ++k) token.secret[k] = bytes[8 + k];
#if defined(__EMSCRIPTEN__)
    // Volatile keeps the compiler from dropping writes to a buffer that is not read again.
    volatile std::uint8_t* wipe = bytes.data();
    for (std::size_t k = 0; k < bytes.size(); ++k) wipe[k] = 0;
#else
    OPENSSL_cleanse(bytes.data(), bytes.size());
#endif
    return token;
}

std::optional<ResumeToken> ResumeToken::Parse(std::string_view text) {
    if (text.size() != TextLength) return std::nullopt;
    ResumeToken token;
    for (std::size_t k = 0; k < 16; ++k) {
        const int v = HexValue(text[k]);
        if (v < 0) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: a seat ending in "1f" ends as 1 * 16
        // + 15 = 31.
        token.seat = (token.seat << 4) | static_cast<std::uint64_t>(v);
    }
    for (std::size_t k = 0; k < SecretBytes; ++k) {
        // Byte k sits at digits 16 + 2k and 17 + 2k; the last, k = 15, uses 46 and 47, the end of
        // the 48 checked above.
        const int high = HexValue(text[16 + 2 * k]);
        const int low = HexValue(text[17 + 2 * k]);
        if (high < 0 || low < 0) return std::nullopt;
        token.secret[k] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return token;
}

std::string ResumeToken::Text() const {
    std::string text;
    text.reserve(TextLength);
    // Starts at the top four bits and keeps leading zeros, so the seat fills 16 digits even when
    // it is small.
    for (int shift = 60; shift >= 0; shift -= 4) text.push_back(HexDigits[(seat >> shift) & 0xF]);
    for (std::uint8_t b : secret) {
        text.push_back(HexDigits[b >> 4]);
        text.push_back(HexDigits[b & 0xF]);
    }
    return text;
}

bool ResumeToken::SecretMatches(const ResumeToken& other) const {
#if defined(__EMSCRIPTEN__)
    std::uint8_t difference = 0;
    // Differences are gathered over all bytes with no early exit, which keeps the time independent
    // of where they lie.
    for (std::size_t k = 0; k < SecretBytes; ++k) difference |= secret[k] ^ other.secret[k];
    return difference == 0;
#else
    return CRYPTO_memcmp(secret.data(), other.secret.data(), SecretBytes) == 0;
#endif
}

}  // namespace ballfall
