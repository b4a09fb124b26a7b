#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A server address and UDP port.
struct Endpoint {
    static constexpr std::uint16_t DefaultPort = 7777;
    std::string host = "127.0.0.1";
    std::uint16_t port = DefaultPort;
};

// Reads "HOST:PORT", "HOST" (default port) or "[IPv6]:PORT"; nullopt when
// malformed (no host, a port that is not 1..65535).
[[nodiscard]] std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace engine
