/*
 * Wraps a client transport so that its traffic lands in a shared log, and turns that log into text
 * and back. Calls pass through to the inner transport; a Connected event seen in Poll opens a
 * record, and from then until a disconnect or leave each packet sent or received is added to it.
 * Several transports can share one log, each holding the index of its own current record. Write
 * and ReadTraffic agree on the line format, so a change to one needs the other.
 */
#include "bots/traffic_record.h"

#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace ballfall {

void TrafficLog::Write(std::ostream& out) const {
    for (const ConnectionTraffic& connection : _connections) {
        out << "connection " << connection.madeAt << '\n';
        for (const TrafficPacket& packet : connection.packets) {
            out << (packet.fromClient ? 'c' : 's') << ' ' << packet.at << ' ' << packet.bytes
                << '\n';
        }
    }
}

bool ReadTraffic(std::istream& in, std::vector<ConnectionTraffic>& connections) {
    std::string line;
    // Local to this call: a packet line before the first connection line is refused even when the
    // caller's vector already holds connections.
    bool open = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        if (line.starts_with("connection")) {
            std::string word;
            ConnectionTraffic connection;
            // The prefix test also lets in words such as "connections", so the whole word is
            // compared here.
            if (!(fields >> word >> connection.madeAt) || word != "connection" ||
                connection.madeAt < 0) {
                return false;
            }
            connections.push_back(std::move(connection));
            open = true;
            continue;
        }
        char side = 0;
        TrafficPacket packet;
        if (!open || !(fields >> side >> packet.at >> packet.bytes) ||
            (side != 'c' && side != 's') || packet.at < 0) {
            // Whatever was read before the bad line stays in the caller's vector.
            return false;
        }
        packet.fromClient = side == 'c';
        connections.back().packets.push_back(packet);
    }
    return true;
}

namespace {

class RecordingTransport final : public engine::ClientTransport {
public:
    RecordingTransport(std::unique_ptr<engine::ClientTransport> inner,
                       std::shared_ptr<TrafficLog> log, TrafficClock clock)
        : _inner(std::move(inner)), _log(std::move(log)), _clock(std::move(clock)) {}

    bool Connect() override { return _inner->Connect(); }
    void Disconnect() override {
        _inner->Disconnect();
        _connection.reset();
    }
    // A recording bot that stops leaves on purpose, as an unrecorded one does.
    void Leave() override {
        _inner->Leave();
        _connection.reset();
    }
    void Poll(std::vector<engine::TransportEvent>& events) override {
        // The caller's vector may already hold events; only those the inner transport appends now
        // are noted.
        const std::size_t first = events.size();
        _inner->Poll(events);
        for (std::size_t i = first; i < events.size(); ++i) {
            const engine::TransportEvent& event = events[i];
            switch (event.kind) {
                case engine::TransportEvent::Kind::Connected:
                    _connectedAt = _clock();
                    // With an origin of 1000 and a clock reading of 5000 the record is made at
                    // 4000; a packet at 5250 is then noted at 250.
                    _connection = _log->Begin(_connectedAt);
                    break;
                case engine::TransportEvent::Kind::Disconnected:
                    _connection.reset();
                    break;
                case engine::TransportEvent::Kind::Data:
                    Note(event.data.size(), false);
                    break;
            }
        }
    }
    void Send(std::vector<std::uint8_t> packet) override {
        // The size is taken first, since the move below gives the packet away.
        Note(packet.size(), true);
        _inner->Send(std::move(packet));
    }
    void Flush() override { _inner->Flush(); }
    void WaitDescriptors(std::vector<engine::WaitDescriptor>& descriptors) const override {
        _inner->WaitDescriptors(descriptors);
    }

private:
    void Note(std::size_t bytes, bool fromClient) {
        // Packets outside an open connection belong to no record and are not noted.
        if (!_connection) return;
        _log->Add(*_connection,
                  {_clock() - _connectedAt, static_cast<std::uint32_t>(bytes), fromClient});
    }

    std::unique_ptr<engine::ClientTransport> _inner;
    std::shared_ptr<TrafficLog> _log;
    TrafficClock _clock;
    // An index rather than a pointer, because the log's vector may reallocate when another
    // transport begins a connection.
    std::optional<std::size_t> _connection;
    engine::Micros _connectedAt = 0;
};

}  // namespace

std::unique_ptr<engine::ClientTransport> RecordTraffic(
    std::unique_ptr<engine::ClientTransport> inner, std::shared_ptr<TrafficLog> log,
    TrafficClock clock) {
    return std::make_unique<RecordingTransport>(std::move(inner), std::move(log), std::move(clock));
}

}  // namespace ballfall
