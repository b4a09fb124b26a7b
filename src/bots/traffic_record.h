#pragma once

// What a client's connections carried, packet by packet: the sizes and times
// of what each connection sent and received. The bots record it in a load
// run (ballfall-bot --record-traffic) and the bare ENet baseline
// (ballfall-enet-baseline) replays it, so that the server's cost can be
// set beside ENet's own on the same traffic. The file is text:
//
//     connection MICROS   made MICROS after the recording began
//     c MICROS BYTES      a packet the client sent
//     s MICROS BYTES      a packet the server sent (as the client got it)
//
// with a packet's MICROS counted from the moment its connection was made.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "engine/clock.h"
#include "engine/net/transport.h"

namespace ballfall {

struct TrafficPacket {
    engine::Micros at = 0;  // since the connection was made
    std::uint32_t bytes = 0;
    bool fromClient = false;
};

// One connection's packets in the order the client saw them.
struct ConnectionTraffic {
    engine::Micros madeAt = 0;  // since the recording began
    std::vector<TrafficPacket> packets;
};

using TrafficClock = std::function<engine::Micros()>;

// The connections of every transport made with RecordTraffic on it.
class TrafficLog {
public:
    // `origin`: the recording's start, on the clock the transports are given.
    explicit TrafficLog(engine::Micros origin = 0) : _origin(origin) {}
    void Write(std::ostream& out) const;
    [[nodiscard]] const std::vector<ConnectionTraffic>& Connections() const { return _connections; }
    // A new connection's record (its index), made at `now`.
    std::size_t Begin(engine::Micros now) {
        _connections.push_back({now - _origin, {}});
        return _connections.size() - 1;
    }
    void Add(std::size_t connection, TrafficPacket packet) {
        _connections[connection].packets.push_back(packet);
    }

private:
    engine::Micros _origin;
    std::vector<ConnectionTraffic> _connections;
};

// Appends the connections of a file written by TrafficLog::Write; false on
// a malformed line.
[[nodiscard]] bool ReadTraffic(std::istream& in, std::vector<ConnectionTraffic>& connections);

// A client transport that passes everything through to `inner` and notes in
// `log` each connection it makes and the size and time of each packet.
[[nodiscard]] std::unique_ptr<engine::ClientTransport> RecordTraffic(
    std::unique_ptr<engine::ClientTransport> inner, std::shared_ptr<TrafficLog> log,
    TrafficClock clock);

}  // namespace ballfall
