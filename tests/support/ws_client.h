/*
 * Connect starts a chain of asynchronous steps, TCP connect, then handshake, then a read that
 * renews itself, and returns at once. Nothing in the chain advances until Poll, Flush, Disconnect
 * or CloseWith runs the event loop. The handlers share one State through shared_ptr copies and put
 * what happened into its event list, which Poll hands to the caller. Send and SendText feed one
 * queue, which goes out a message at a time. Once `gone` is set, no write starts and no
 * Disconnected event is recorded.
 */
#pragma once

// A WebSocket client transport for tests of the server's WebSocket listener,
// standing in for a browser: Boost.Beast on its own event loop, polled (never
// blocking) so that one test thread can step server and client in turn.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/browser_transport.h"
#include "engine/net/transport.h"
#include "support/free_port.h"

namespace ballfall::test {

class WsTestClient final : public engine::ClientTransport {
public:
    explicit WsTestClient(std::uint16_t port) : _port(port) {}
    ~WsTestClient() override { Disconnect(); }

    bool Connect() override {
        namespace asio = boost::asio;
        // A fresh State for each connection: nothing queued or received on an earlier one carries
        // over. The handlers capture this State and not the client, so they stay valid after
        // _state is reset.
        _state = std::make_shared<State>();
        auto state = _state;
        const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), _port);
        boost::beast::get_lowest_layer(state->ws).async_connect(
            server, [state](boost::beast::error_code ec) {
                if (ec) return state->Lost();
                state->ws.binary(true);
                state->ws.async_handshake("127.0.0.1", "/", [state](boost::beast::error_code e) {
                    if (e) return state->Lost();
                    state->open = true;
                    // Connected is recorded before the first read starts, so it precedes any Data
                    // event. The Write that follows sends what was queued while the connection was
                    // still being made.
                    state->events.push_back({engine::TransportEvent::Kind::Connected, 1, {}});
                    State::Read(state);
                    State::Write(state);
                });
            });
        // True means only that the attempt has begun. A refused connection or a failed handshake
        // shows up later as a Disconnected event from Poll.
        return true;
    }

    void Disconnect() override {
        if (!_state) return;
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(_state->ws).socket().close(ignored);
        // Set before the loop runs, so the handlers that the closed socket cancels record no
        // Disconnected event. Running them here also makes them drop their copies of State, which
        // owns the very loop that holds them.
        _state->gone = true;
        Service();
        _state.reset();
    }

    // A close frame with this code, as a browser's close(code) sends it.
    void CloseWith(std::uint16_t code) {
        if (!_state || !_state->open) return;
        auto state = _state;
        // Set before the close starts: the read that ends because of it must not be reported as a
        // lost connection.
        state->gone = true;
        state->ws.async_close(boost::beast::websocket::close_reason(code),
                              [state](boost::beast::error_code) {});
        Service();
    }
    void Leave() override { CloseWith(engine::WebSocketCloseCode(engine::CloseReason::Left)); }

    void Poll(std::vector<engine::TransportEvent>& events) override {
        if (!_state) return;
        Service();
        for (auto& event : _state->events) events.push_back(std::move(event));
        _state->events.clear();
    }

    void Send(std::vector<std::uint8_t> packet) override {
        if (!_state) return;
        _state->queue.push_back({std::move(packet), false});
        if (_state->open) State::Write(_state);
    }

    void Flush() override { Service(); }

    // A text message, which the server does not accept.
    void SendText(const std::string& text) {
        if (!_state) return;
        _state->queue.push_back({std::vector<std::uint8_t>(text.begin(), text.end()), true});
        if (_state->open) State::Write(_state);
    }

private:
    struct State {
        boost::asio::io_context io{1};
        boost::beast::websocket::stream<boost::beast::tcp_stream> ws{io};
        boost::beast::flat_buffer buffer;
        struct Out {
            std::vector<std::uint8_t> bytes;
            bool text = false;
        };
        std::deque<Out> queue;
        std::vector<engine::TransportEvent> events;
        bool open = false;
        // True while an async_write is pending, since a Beast stream allows only one at a time.
        bool writing = false;
        bool gone = false;

        // Records the end of the connection at most once, whichever of connect, handshake, read or
        // write fails first.
        void Lost(std::uint32_t reason = 0) {
            if (gone) return;
            gone = true;
            events.push_back({engine::TransportEvent::Kind::Disconnected, 1, {}, reason});
        }
        static void Read(const std::shared_ptr<State>& s) {
            s->ws.async_read(s->buffer, [s](boost::beast::error_code ec, std::size_t) {
                // As the browser does: the close code received, if any,
                // says a closing server (even when the socket closed before
                // the reply to it could go).
                if (ec) return s->Lost(engine::ServerDisconnectReason(s->ws.reason().code));
                const auto bytes = s->buffer.cdata();
                const auto* data = static_cast<const std::uint8_t*>(bytes.data());
                s->events.push_back({engine::TransportEvent::Kind::Data, 1,
                                     std::vector<std::uint8_t>(data, data + bytes.size())});
                // async_read appends to the buffer, so without this the next event would begin
                // with the bytes of this message.
                s->buffer.consume(s->buffer.size());
                Read(s);
            });
        }
        static void Write(const std::shared_ptr<State>& s) {
            if (s->writing || s->queue.empty() || s->gone) return;
            s->writing = true;
            s->ws.text(s->queue.front().text);
            // The asio buffer only points at the bytes, so the message stays at the front of the
            // queue until the write completes. A push_back on a deque leaves references to its
            // elements valid, so Send may queue more meanwhile.
            s->ws.async_write(boost::asio::buffer(s->queue.front().bytes),
                              [s](boost::beast::error_code ec, std::size_t) {
                                  s->writing = false;
                                  if (ec) return s->Lost();
                                  s->queue.pop_front();
                                  Write(s);
                              });
        }
    };

    void Service() {
        if (!_state) return;
        // poll stops the context when it runs out of work, and a stopped context runs nothing
        // until it is restarted.
        _state->io.restart();
        _state->io.poll();
    }

    std::uint16_t _port;
    std::shared_ptr<State> _state;
};

}  // namespace ballfall::test
