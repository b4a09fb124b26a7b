#pragma once

// Several server transports as one: the server listens on ENet and on
// WebSocket at once, and its players meet in the same lobby and games. Each
// connection gets an identifier of its own here; the events of all the
// transports arrive in one poll, and one wait sleeps until any of them has
// work.

#include <memory>
#include <vector>

#include "engine/net/transport.h"

namespace engine {

[[nodiscard]] std::unique_ptr<ServerTransport> MakeServerTransports(
    std::vector<std::unique_ptr<ServerTransport>> transports);

}  // namespace engine
