#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/net/net_types.h"

namespace engine {
class NetworkServer;
}

namespace ballfall::server {

// A full server's answer to newcomers in a cluster: instead of closing them,
// it admits them for a moment, tells each to move to the least-loaded other
// server (TargetMoveToServer) and lets them go `Grace` later. Without a
// target (no other server with room) newcomers are closed as before.
class ServerRedirect {
public:
    static constexpr engine::Micros Grace = 2'000'000;
    using Target = std::function<std::string()>;

    ServerRedirect(engine::NetworkServer& server, Target target);
    // After each step: tells the newcomers admitted past the limit, and
    // closes those told `Grace` ago.
    void Tick(engine::Micros now);

private:
    struct Told {
        engine::ConnectionId connection;
        engine::Micros at;
    };

    engine::NetworkServer& _server;
    Target _target;
    std::vector<Told> _told;
};

}  // namespace ballfall::server
