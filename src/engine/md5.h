#pragma once

// The MD5 digest (RFC 1321), for builds without OpenSSL (the browser build).
// Used for identifiers, not for security.

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

[[nodiscard]] std::array<std::uint8_t, 16> Md5(std::string_view bytes);

}  // namespace engine
