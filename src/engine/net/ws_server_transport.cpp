#include "engine/net/ws_server_transport.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/log.h"

namespace engine {

namespace {

// How long a stopping server waits at most for its close frames to go out.
constexpr std::chrono::milliseconds CloseGrace{250};

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

static_assert(static_cast<std::uint16_t>(websocket::close_code::going_away) ==
              TransportEvent::WebSocketClosingCode);

struct WsConnection {
    explicit WsConnection(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::vector<std::uint8_t>> queue;
    std::size_t queuedBytes = 0;
    ConnectionId id = 0;
    std::string address;  // the peer's IP address, for the per-address limits
    bool writing = false;
    bool open = false;     // upgraded, and known to the networking layer
    bool silent = false;   // the layer let go of it: no more events
    bool closing = false;  // a close follows the queued writes
    bool done = false;     // finished: handlers that complete later do nothing
    CloseReason closeReason = CloseReason::None;  // told to the client in the close frame
};
using ConnectionPtr = std::shared_ptr<WsConnection>;

class WsServer final : public ServerTransport {
public:
    WsServer(std::uint16_t port, const WebSocketLimits& limits) : _port(port), _limits(limits) {}
    ~WsServer() override { Stop(); }

    bool Start() override {
        if (_acceptor) return true;
        beast::error_code ec;
        tcp::acceptor acceptor(_io);
        const tcp::endpoint endpoint(tcp::v4(), _port);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            Log::Error("Cannot listen for WebSocket connections on TCP port {}: {}.", _port,
                       ec.message());
            return false;
        }
        _port = acceptor.local_endpoint().port();
        _acceptor.emplace(std::move(acceptor));
        _acceptorFd = static_cast<int>(_acceptor->native_handle());
        Accept();
        Log::Info("Listening for WebSocket connections on TCP port {}.", _port);
        return true;
    }

    void Stop() override {
        if (!_acceptor) return;
        beast::error_code ignored;
        _acceptor->close(ignored);
        // Connections let go of (Disconnect) get a moment to send what is
        // queued and their close frame, so that a closing server's clients
        // hear that it closes rather than see their link break.
        const auto deadline = std::chrono::steady_clock::now() + CloseGrace;
        _io.restart();
        while (std::any_of(_all.begin(), _all.end(),
                           [](const auto& entry) { return entry.second->closing; })) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || _io.run_one_for(deadline - now) == 0) break;
        }
        for (auto& [id, connection] : _all) Finish(*connection);
        _all.clear();
        _open.clear();
        // Let the cancelled operations complete (their handlers see `done`).
        _io.restart();
        _io.poll();
        _acceptor.reset();
    }

    void Poll(std::vector<TransportEvent>& events) override {
        Service();
        for (TransportEvent& event : _events) events.push_back(std::move(event));
        _events.clear();
    }

    void Send(ConnectionId connection, std::vector<std::uint8_t> packet) override {
        auto it = _open.find(connection);
        if (it == _open.end() || packet.empty()) return;
        const ConnectionPtr c = it->second;
        c->queuedBytes += packet.size();
        if (c->queuedBytes > _limits.maxQueuedBytes) {
            Log::Warning("WebSocket connection {} does not read: more than {} bytes wait for it.",
                         c->id, _limits.maxQueuedBytes);
            Lose(c, true);
            return;
        }
        c->queue.push_back(std::move(packet));
        if (!c->writing) Write(c);
    }

    void Flush() override { Service(); }

    void SetClosing() override { _closing = true; }

    [[nodiscard]] std::string PeerAddress(ConnectionId connection) const override {
        auto it = _open.find(connection);
        return it == _open.end() ? std::string() : it->second->address;
    }

    // Written to the socket counts as read: TCP's own buffers are the peer's.
    [[nodiscard]] std::size_t QueuedBytes(ConnectionId connection) const override {
        auto it = _open.find(connection);
        return it == _open.end() ? 0 : it->second->queuedBytes;
    }

    void Disconnect(ConnectionId connection, CloseReason reason) override {
        auto it = _open.find(connection);
        if (it == _open.end()) return;
        const ConnectionPtr c = it->second;
        _open.erase(it);
        c->closeReason = reason;
        // Like ENet's disconnect-later: what is queued still goes out first.
        c->silent = true;
        c->closing = true;
        if (!c->writing) Close(c);
    }

    void WaitDescriptors(std::vector<WaitDescriptor>& descriptors) const override {
        if (!_acceptor) return;
        descriptors.push_back({_acceptorFd, false});
        for (const auto& [id, c] : _all) {
            auto& socket = beast::get_lowest_layer(c->ws).socket();
            if (socket.is_open())
                descriptors.push_back({static_cast<int>(socket.native_handle()), c->writing});
        }
    }

    void Wait(Micros timeout) override {
        // A lone WebSocket listener (tests): wait for its own descriptors.
        if (timeout <= 0 || !_acceptor) return;
        _io.restart();
        _io.run_one_for(std::chrono::microseconds(timeout));
    }

    [[nodiscard]] std::uint16_t Port() const { return _port; }

private:
    void Service() {
        if (!_acceptor) return;
        _io.restart();
        _io.poll();
    }

    void Accept() {
        _acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (!_acceptor || !_acceptor->is_open()) return;
            if (!ec) Admit(std::move(socket));
            Accept();
        });
    }

    void Admit(tcp::socket socket) {
        beast::error_code ignored;
        if (_all.size() >= _limits.maxConnections) {
            socket.close(ignored);
            return;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        const tcp::endpoint peer = socket.remote_endpoint(ignored);
        auto c = std::make_shared<WsConnection>(std::move(socket));
        if (!ignored) c->address = peer.address().to_string();
        c->id = _nextId++;
        _all[c->id] = c;
        c->ws.binary(true);
        c->ws.read_message_max(_limits.maxMessageBytes);
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = _limits.handshakeTimeout;
        timeout.idle_timeout = _limits.idleTimeout;
        timeout.keep_alive_pings = true;
        c->ws.set_option(timeout);
        c->ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set("Server", "ballfall"); }));
        c->ws.async_accept([this, c](beast::error_code ec) {
            if (c->done) return;
            if (ec) {
                Finish(*c);
                _all.erase(c->id);
                return;
            }
            c->open = true;
            _open[c->id] = c;
            _events.push_back({TransportEvent::Kind::Connected, c->id, {}});
            Read(c);
        });
    }

    void Read(const ConnectionPtr& c) {
        c->ws.async_read(c->buffer, [this, c](beast::error_code ec, std::size_t) {
            if (c->done) return;
            if (ec) {
                // A client that closes on purpose says so in its close code.
                const bool left =
                    ec == websocket::error::closed &&
                    CloseReasonFromWebSocket(c->ws.reason().code) == CloseReason::Left;
                Lose(c, ec == websocket::error::message_too_big, left);
                return;
            }
            if (!c->ws.got_binary()) {
                Log::Warning("WebSocket connection {} sent text; only binary messages are ours.",
                             c->id);
                Lose(c, true);
                return;
            }
            if (!c->silent) {
                const auto bytes = c->buffer.cdata();
                const auto* data = static_cast<const std::uint8_t*>(bytes.data());
                _events.push_back({TransportEvent::Kind::Data, c->id,
                                   std::vector<std::uint8_t>(data, data + bytes.size())});
            }
            c->buffer.consume(c->buffer.size());
            Read(c);
        });
    }

    void Write(const ConnectionPtr& c) {
        c->writing = true;
        c->ws.async_write(asio::buffer(c->queue.front()),
                          [this, c](beast::error_code ec, std::size_t) {
                              if (c->done) return;
                              if (ec) {
                                  Lose(c);
                                  return;
                              }
                              c->queuedBytes -= c->queue.front().size();
                              c->queue.pop_front();
                              if (!c->queue.empty()) {
                                  Write(c);
                                  return;
                              }
                              c->writing = false;
                              if (c->closing) Close(c);
                          });
    }

    void Close(const ConnectionPtr& c) {
        // The client is told why (a server that shuts down says so, and the
        // client then does not try to resume against it), as the ENet
        // transport does with its disconnect data.
        CloseReason why = c->closeReason;
        if (why == CloseReason::None && _closing) why = CloseReason::ServerClosing;
        websocket::close_reason reason(WebSocketCloseCode(why));
        if (why != CloseReason::None) {
            const std::string_view name = CloseReasonName(why);
            reason.reason.assign(name.data(), name.size());
        }
        c->ws.async_close(reason, [this, c](beast::error_code) {
            if (c->done) return;
            Finish(*c);
            _all.erase(c->id);
        });
    }

    // The connection failed, broke a bound (`misbehaved`) or was closed by
    // its client on purpose (`left`): it ends, and the layer hears of it,
    // and which of these, unless it had let go already.
    void Lose(const ConnectionPtr& c, bool misbehaved = false, bool left = false) {
        const bool report = c->open && !c->silent;
        Finish(*c);
        _open.erase(c->id);
        _all.erase(c->id);
        if (report)
            _events.push_back({TransportEvent::Kind::Disconnected,
                               c->id,
                               {},
                               misbehaved ? TransportEvent::Misbehaved
                               : left     ? TransportEvent::Left
                                          : 0u});
    }

    static void Finish(WsConnection& c) {
        if (c.done) return;
        c.done = true;
        beast::error_code ignored;
        beast::get_lowest_layer(c.ws).socket().close(ignored);
    }

    // Declared first, so destroyed last: every socket and pending handler
    // below belongs to it.
    asio::io_context _io{1};
    std::uint16_t _port;
    WebSocketLimits _limits;
    std::optional<tcp::acceptor> _acceptor;
    int _acceptorFd = -1;
    std::unordered_map<ConnectionId, ConnectionPtr> _all;   // upgrading, open and closing
    std::unordered_map<ConnectionId, ConnectionPtr> _open;  // known to the layer
    std::vector<TransportEvent> _events;
    ConnectionId _nextId = 1;
    bool _closing = false;
};

}  // namespace

std::unique_ptr<ServerTransport> MakeWebSocketServerTransport(std::uint16_t port,
                                                              const WebSocketLimits& limits) {
    return std::make_unique<WsServer>(port, limits);
}

std::uint16_t WebSocketBoundPort(const ServerTransport& transport) {
    const auto* server = dynamic_cast<const WsServer*>(&transport);
    return server ? server->Port() : 0;
}

}  // namespace engine
