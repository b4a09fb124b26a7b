/*
 * Joins several transports, each numbering its connections on its own, under one set of ids. Poll
 * hands out an outer id when a transport reports a new connection and translates later events
 * through _outer; calls from above go through _inner to find the transport and its own id. The two
 * maps hold the same pairs in opposite directions and must change together. An id they don't hold
 * is ignored or answered with an empty string or zero.
 */
#include "engine/net/server_transports.h"

#include <poll.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace engine {

namespace {

class ServerTransports final : public ServerTransport {
public:
    explicit ServerTransports(std::vector<std::unique_ptr<ServerTransport>> transports)
        : _transports(std::move(transports)) {}

    bool Start() override {
        // If transport 2 fails to start, 0 and 1 are stopped again, so a failed start leaves no
        // earlier one running.
        for (std::size_t i = 0; i < _transports.size(); ++i) {
            if (!_transports[i]->Start()) {
                for (std::size_t j = 0; j < i; ++j) _transports[j]->Stop();
                return false;
            }
        }
        return true;
    }

    void SetClosing() override {
        for (auto& transport : _transports) transport->SetClosing();
    }
    void Stop() override {
        for (auto& transport : _transports) transport->Stop();
        // _nextId is not reset, so an id kept from before the stop does not name a connection made
        // after a restart.
        _outer.clear();
        _inner.clear();
    }

    void Poll(std::vector<TransportEvent>& events) override {
        for (std::size_t t = 0; t < _transports.size(); ++t) {
            // Emptied for each transport because the keys below take t as the origin of every
            // event in it; reusing the vector saves allocations.
            _scratch.clear();
            _transports[t]->Poll(_scratch);
            for (TransportEvent& event : _scratch) {
                // Connection 1 of transport 0 and connection 1 of transport 1 are different keys;
                // arriving first, they become ids 1 and 2.
                const Key key{t, event.connection};
                if (event.kind == TransportEvent::Kind::Connected) {
                    const ConnectionId id = _nextId++;
                    _outer[key] = id;
                    _inner[id] = key;
                    event.connection = id;
                } else {
                    auto it = _outer.find(key);
                    // Reached for a connection already forgotten by Disconnect or Drop: a late
                    // event from its transport goes no further.
                    if (it == _outer.end()) continue;
                    event.connection = it->second;
                    if (event.kind == TransportEvent::Kind::Disconnected) Forget(it->second);
                }
                events.push_back(std::move(event));
            }
        }
    }

    void Send(ConnectionId connection, std::vector<std::uint8_t> packet) override {
        auto it = _inner.find(connection);
        if (it == _inner.end()) return;
        _transports[it->second.transport]->Send(it->second.connection, std::move(packet));
    }

    void SendCopy(ConnectionId connection, std::span<const std::uint8_t> packet) override {
        auto it = _inner.find(connection);
        if (it == _inner.end()) return;
        _transports[it->second.transport]->SendCopy(it->second.connection, packet);
    }

    void Flush() override {
        for (auto& transport : _transports) transport->Flush();
    }

    [[nodiscard]] std::string PeerAddress(ConnectionId connection) const override {
        auto it = _inner.find(connection);
        if (it == _inner.end()) return {};
        return _transports[it->second.transport]->PeerAddress(it->second.connection);
    }

    void Disconnect(ConnectionId connection, CloseReason reason) override {
        auto it = _inner.find(connection);
        if (it == _inner.end()) return;
        // Copied because Forget erases the entry that it points to. Forgetting comes first, so
        // whatever the transport still reports for this connection is filtered out in Poll.
        const Key key = it->second;
        Forget(connection);
        _transports[key.transport]->Disconnect(key.connection, reason);
    }

    void Drop(ConnectionId connection, CloseReason reason) override {
        auto it = _inner.find(connection);
        if (it == _inner.end()) return;
        const Key key = it->second;
        Forget(connection);
        _transports[key.transport]->Drop(key.connection, reason);
    }

    [[nodiscard]] std::size_t QueuedBytes(ConnectionId connection) const override {
        auto it = _inner.find(connection);
        if (it == _inner.end()) return 0;
        return _transports[it->second.transport]->QueuedBytes(it->second.connection);
    }

    void Wait(Micros timeout) override {
        if (timeout <= 0) return;
        std::vector<WaitDescriptor> descriptors;
        WaitDescriptors(descriptors);
        // With nothing to poll jointly, the first transport's own wait does the sleeping.
        if (descriptors.empty()) {
            if (!_transports.empty()) _transports.front()->Wait(timeout);
            return;
        }
        std::vector<pollfd> fds;
        fds.reserve(descriptors.size());
        for (const WaitDescriptor& d : descriptors) {
            // Writability is asked for only on request: a socket with room to send is ready at
            // once and would end every wait immediately.
            const short wanted = static_cast<short>(POLLIN | (d.write ? POLLOUT : 0));
            fds.push_back(pollfd{d.fd, wanted, 0});
        }
        // Rounded up to whole milliseconds, at most 1000: 1500 us gives 2 ms. Rounding down would
        // turn 300 us into 0, and the caller's loop would spin instead of sleeping.
        const auto ms = static_cast<int>(std::min<Micros>((timeout + 999) / 1000, 1000));
        (void)::poll(fds.data(), fds.size(), ms);
    }

    void WaitDescriptors(std::vector<WaitDescriptor>& descriptors) const override {
        for (const auto& transport : _transports) transport->WaitDescriptors(descriptors);
    }

    [[nodiscard]] TransportCounts Counts() const override {
        TransportCounts all;
        for (const auto& transport : _transports) {
            const TransportCounts one = transport->Counts();
            all.datagramsRead += one.datagramsRead;
            all.datagramsSent += one.datagramsSent;
            all.services += one.services;
            all.serviceMicros += one.serviceMicros;
            all.flushMicros += one.flushMicros;
        }
        return all;
    }

private:
    struct Key {
        std::size_t transport = 0;
        ConnectionId connection = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        // Where std::hash returns the number itself, connection 5 gives 155 on transport 0 and 156
        // on transport 1.
        std::size_t operator()(const Key& key) const {
            return std::hash<ConnectionId>{}(key.connection) * 31u + key.transport;
        }
    };

    void Forget(ConnectionId id) {
        auto it = _inner.find(id);
        if (it == _inner.end()) return;
        // The _outer entry goes first, since its key is read from the _inner entry erased next.
        _outer.erase(it->second);
        _inner.erase(it);
    }

    std::vector<std::unique_ptr<ServerTransport>> _transports;
    std::unordered_map<Key, ConnectionId, KeyHash> _outer;
    std::unordered_map<ConnectionId, Key> _inner;
    std::vector<TransportEvent> _scratch;
    ConnectionId _nextId = 1;
};

}  // namespace

std::unique_ptr<ServerTransport> MakeServerTransports(
    std::vector<std::unique_ptr<ServerTransport>> transports) {
    return std::make_unique<ServerTransports>(std::move(transports));
}

}  // namespace engine
