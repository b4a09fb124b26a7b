#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/net/server_limits.h"
#include "engine/net/server_stats.h"
#include "engine/net/transport.h"

namespace engine {

// Which newcomers a server takes, and the counts its connection bounds need.
// It applies the operator's ConnectionLimits (connections in all and per
// network address, messages per connection per second) and the drain's
// refusal of newcomers, and counts every limit hit in the server's
// statistics. The network server asks it; closing a connection and dropping
// one past its message bound stay the server's.
class ConnectionAdmission {
public:
    enum class Verdict {
        Admit,
        // The server is full, but `admitPastLimit` wants the newcomer held
        // for a moment, to be pointed at another server (TakeOverflow).
        AdmitToMoveOn,
        // Past a bound, or draining: to be closed at once.
        TurnAway,
    };

    // One connection's messages in its current one-second window.
    struct MessageWindow {
        Micros start = 0;
        std::size_t count = 0;
    };

    // Both are the server's, read at every decision (they may change while
    // it serves).
    ConnectionAdmission(const ConnectionLimits& limits, ServerStats& stats);

    // Decides on newcomer `id` from `address` (empty: unknown) while `held`
    // connections are open; a turned-away one is counted and logged.
    [[nodiscard]] Verdict Decide(ConnectionId id, std::size_t held, const std::string& address);
    // An admitted connection from `address` opened / closed.
    void Opened(const std::string& address);
    void Closed(const std::string& address);

    // Counts one message of a connection at `now`; false, with the limit hit
    // counted, when that puts it past its messages-per-second bound.
    [[nodiscard]] bool CountMessage(MessageWindow& window, Micros now);

    // While false (the server drains), every newcomer is turned away.
    void SetAccepting(bool accepting) { _accepting = accepting; }
    [[nodiscard]] bool Accepting() const { return _accepting; }

    // Asked when a newcomer finds the server full: true admits it all the
    // same, to be pointed at another server and let go.
    std::function<bool()> admitPastLimit;
    // The connections admitted past the limit since the last call.
    [[nodiscard]] std::vector<ConnectionId> TakeOverflow() { return std::exchange(_overflow, {}); }

private:
    const ConnectionLimits& _limits;
    ServerStats& _stats;
    bool _accepting = true;
    std::vector<ConnectionId> _overflow;
    std::unordered_map<std::string, std::size_t> _connectionsByAddress;
};

}  // namespace engine
