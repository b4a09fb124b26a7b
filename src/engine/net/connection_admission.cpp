/*
 * Weighs a newcomer against the drain, the total and the per-address limit, in that order; the
 * first that applies decides. Decide only reads the address counts, which move in Opened and
 * Closed, so an admitted connection needs one call of each, with the same address. Message rates
 * are counted apart, in a window the caller holds.
 */
#include "engine/net/connection_admission.h"

#include <string_view>

#include "engine/log.h"

namespace engine {

ConnectionAdmission::ConnectionAdmission(const ConnectionLimits& limits, ServerStats& stats)
    : _limits(limits), _stats(stats) {}

ConnectionAdmission::Verdict ConnectionAdmission::Decide(ConnectionId id, std::size_t held,
                                                         const std::string& address) {
    // Stays empty while nothing stands in the way; a maximum of 0 switches its bound off.
    std::string_view limit;
    if (!_accepting) {
        limit = "draining";
    } else if (_limits.maxConnections > 0 && held >= _limits.maxConnections) {
        limit = "connections";
    } else if (_limits.maxConnectionsPerAddress > 0 && !address.empty()) {
        auto it = _connectionsByAddress.find(address);
        if (it != _connectionsByAddress.end() && it->second >= _limits.maxConnectionsPerAddress)
            limit = "connections_per_address";
    }
    if (limit.empty()) return Verdict::Admit;
    // Only a full server asks the callback; draining or a crowded address turns the newcomer away
    // regardless.
    if (limit == "connections" && admitPastLimit && admitPastLimit()) {
        ServerStats::Add(_stats.limitHits, "connections_redirected");
        _overflow.push_back(id);
        return Verdict::AdmitToMoveOn;
    }
    ServerStats::Add(_stats.limitHits, limit);
    Log::Warning("Turned away connection {} from {}: {}.", id, address.empty() ? "?" : address,
                 limit == "draining" ? "the server is shutting down" : "connection limit reached");
    return Verdict::TurnAway;
}

void ConnectionAdmission::Opened(const std::string& address) {
    if (!address.empty()) ++_connectionsByAddress[address];
}

void ConnectionAdmission::Closed(const std::string& address) {
    if (auto it = _connectionsByAddress.find(address);
        it != _connectionsByAddress.end() && --it->second == 0) {
        // Dropping the zero entry keeps the map to addresses with open connections.
        _connectionsByAddress.erase(it);
    }
}

bool ConnectionAdmission::CountMessage(MessageWindow& window, Micros now) {
    if (_limits.maxMessagesPerSecond == 0) return true;
    if (now - window.start >= 1'000'000) {
        window.start = now;
        window.count = 0;
    }
    // Refused messages count too: with a bound of 10, the eleventh and later ones return false
    // until a second has passed since the window's start.
    if (++window.count <= _limits.maxMessagesPerSecond) return true;
    ServerStats::Add(_stats.limitHits, "messages_per_second");
    return false;
}

}  // namespace engine
