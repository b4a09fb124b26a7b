#pragma once

// A server transport that passes everything through to another one and, while
// its log records, keeps every packet that crosses it: what the server sends
// each connection and what it receives from each. Tests read the messages of
// a whole game from it as a client developer would see them on the wire.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/net/net_messages.h"
#include "engine/net/transport.h"

namespace engine::testing {

struct LoggedMessage {
    ConnectionId connection = 0;
    bool toServer = false;
    // The message as it stands in its packet: length, kind, body.
    std::vector<std::uint8_t> bytes;
    [[nodiscard]] MessageKind Kind() const { return static_cast<MessageKind>(bytes.at(4)); }
};

class PacketLog {
public:
    bool recording = false;

    void Note(ConnectionId connection, bool toServer, std::span<const std::uint8_t> packet) {
        if (!recording) return;
        std::size_t at = 0;
        (void)ForEachMessage(packet, [&](std::span<const std::uint8_t> message) {
            const auto whole = packet.subspan(at, message.size() + 4);
            _messages.push_back({connection, toServer, {whole.begin(), whole.end()}});
            at += whole.size();
            return true;
        });
    }
    [[nodiscard]] const std::vector<LoggedMessage>& Messages() const { return _messages; }

private:
    std::vector<LoggedMessage> _messages;
};

class LoggingServerTransport final : public ServerTransport {
public:
    LoggingServerTransport(std::unique_ptr<ServerTransport> inner, PacketLog& log)
        : _inner(std::move(inner)), _log(log) {}

    bool Start() override { return _inner->Start(); }
    void Stop() override { _inner->Stop(); }
    void Poll(std::vector<TransportEvent>& events) override {
        const std::size_t first = events.size();
        _inner->Poll(events);
        for (std::size_t i = first; i < events.size(); ++i) {
            if (events[i].kind == TransportEvent::Kind::Data) {
                _log.Note(events[i].connection, true, events[i].data);
            }
        }
    }
    void Send(ConnectionId connection, std::vector<std::uint8_t> packet) override {
        _log.Note(connection, false, packet);
        _inner->Send(connection, std::move(packet));
    }
    void Flush() override { _inner->Flush(); }
    void Disconnect(ConnectionId connection, CloseReason reason) override {
        _inner->Disconnect(connection, reason);
    }
    void Drop(ConnectionId connection, CloseReason reason) override {
        _inner->Drop(connection, reason);
    }
    [[nodiscard]] std::size_t QueuedBytes(ConnectionId connection) const override {
        return _inner->QueuedBytes(connection);
    }
    void SetClosing() override { _inner->SetClosing(); }
    void Wait(Micros timeout) override { _inner->Wait(timeout); }
    [[nodiscard]] std::string PeerAddress(ConnectionId connection) const override {
        return _inner->PeerAddress(connection);
    }

private:
    std::unique_ptr<ServerTransport> _inner;
    PacketLog& _log;
};

}  // namespace engine::testing
