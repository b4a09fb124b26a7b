#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine {

// What a serving process counts for its operator: connections, traffic,
// refusals and the limits it enforced. Kept on the main thread (plain
// counters, no atomics); the admin endpoint reads a copy the loop publishes.
// Reason and code keys are short fixed words, so that each map stays small.
struct ServerStats {
    using Counts = std::map<std::string, std::uint64_t, std::less<>>;

    std::uint64_t connectionsOpened = 0;
    std::uint64_t connectionsClosed = 0;
    std::uint64_t messagesIn = 0;
    std::uint64_t messagesOut = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    // Messages the server ignored, by reason ("not_owner", "bad_arguments" ...).
    Counts refusalsByReason;
    // Error codes answered to clients, by code (without an appended identifier).
    Counts refusalsByCode;
    // Connections the server dropped, by reason.
    Counts droppedConnections;
    // Times an operator limit turned something away, by limit.
    Counts limitHits;
    std::uint64_t roomsHosted = 0;
    std::uint64_t gamesBegun = 0;
    std::uint64_t gamesFinished = 0;

    static void Add(Counts& counts, std::string_view key, std::uint64_t by = 1) {
        auto it = counts.find(key);
        if (it == counts.end()) it = counts.emplace(std::string(key), 0).first;
        it->second += by;
    }
};

}  // namespace engine
