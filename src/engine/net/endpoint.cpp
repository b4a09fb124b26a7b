/*
 * Splits text into host and port and checks the port digit by digit; the host itself need only be
 * non-empty, as nothing is resolved here.
 */
#include "engine/net/endpoint.h"

namespace engine {

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    Endpoint endpoint;
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    endpoint.host = std::string(host);
    // With no port given, the endpoint keeps its default one.
    if (!port.empty()) {
        int value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
            // Tested after each digit, so a long run of digits cannot overflow the int: value
            // never exceeds 655359, and 65536 is refused at its fifth digit.
            if (value > 65535) return std::nullopt;
        }
        if (value == 0) return std::nullopt;
        endpoint.port = static_cast<std::uint16_t>(value);
    }
    return endpoint;
}

}  // namespace engine
