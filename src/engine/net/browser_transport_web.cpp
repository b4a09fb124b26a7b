#include <emscripten.h>
#include <emscripten/websocket.h>

#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/net/browser_transport.h"

namespace engine {

namespace {

// A connect that has not opened by then is given up, as the ENet client
// gives up after about 7.5 s: a browser may wait minutes for a host that
// never answers.
constexpr double ConnectTimeoutMs = 7500.0;

// The browser calls back on the page's one thread, between frames; the
// events wait in the transport until the frame loop polls them.
class BrowserClient final : public ClientTransport {
public:
    explicit BrowserClient(std::string url) : _url(std::move(url)) {}
    ~BrowserClient() override { Close(); }

    bool Connect() override {
        if (_socket > 0) return false;
        if (emscripten_websocket_is_supported() == 0) {
            Log::Error("This browser has no WebSocket.");
            return false;
        }
        EmscriptenWebSocketCreateAttributes attributes;
        emscripten_websocket_init_create_attributes(&attributes);
        attributes.url = _url.c_str();
        attributes.protocols = nullptr;
        attributes.createOnMainThread = EM_TRUE;
        const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
        if (socket <= 0) {
            Log::Error("Cannot open a WebSocket to {}.", _url);
            return false;
        }
        _socket = socket;
        _open = false;
        _connectStarted = emscripten_get_now();
        emscripten_websocket_set_onopen_callback(_socket, this, OnOpen);
        emscripten_websocket_set_onmessage_callback(_socket, this, OnMessage);
        emscripten_websocket_set_onerror_callback(_socket, this, OnError);
        emscripten_websocket_set_onclose_callback(_socket, this, OnClose);
        return true;
    }

    void Disconnect() override { Close(); }
    // Closing with the Left code tells the server not to hold the seat.
    void Leave() override { Close(WebSocketCloseCode(CloseReason::Left), "left"); }

    void Poll(std::vector<TransportEvent>& events) override {
        if (_socket > 0 && !_open && emscripten_get_now() - _connectStarted > ConnectTimeoutMs) {
            Log::Warning("No answer from {}; giving up connecting.", _url);
            Lost();
        }
        for (TransportEvent& event : _events) events.push_back(std::move(event));
        _events.clear();
    }

    void Send(std::vector<std::uint8_t> packet) override {
        if (!_open || packet.empty()) return;
        if (emscripten_websocket_send_binary(_socket, packet.data(),
                                             static_cast<std::uint32_t>(packet.size())) !=
            EMSCRIPTEN_RESULT_SUCCESS) {
            Log::Warning("A packet could not be sent to {}.", _url);
        }
    }

private:
    void Close(std::uint16_t code = 1000, const char* reason = "bye") {
        if (_socket <= 0) return;
        emscripten_websocket_close(_socket, code, reason);
        // Deleting also unhooks the callbacks, which hold this transport:
        // none runs after it is gone.
        emscripten_websocket_delete(_socket);
        _socket = 0;
        _open = false;
    }

    // One Disconnected event for a connection that fails or ends, however
    // many of error and close the browser reports; `reason` says why the
    // server closed it, when it said (a CloseReason).
    void Lost(std::uint32_t reason = 0) {
        if (_socket <= 0) return;
        Close();
        _events.push_back({TransportEvent::Kind::Disconnected, 1, {}, reason});
    }

    static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* self) {
        auto* client = static_cast<BrowserClient*>(self);
        client->_open = true;
        client->_events.push_back({TransportEvent::Kind::Connected, 1, {}});
        return EM_TRUE;
    }

    static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* event, void* self) {
        auto* client = static_cast<BrowserClient*>(self);
        // The server sends binary messages only; anything else is not ours.
        if (event->isText != 0) return EM_TRUE;
        client->_events.push_back(
            {TransportEvent::Kind::Data, 1,
             std::vector<std::uint8_t>(event->data, event->data + event->numBytes)});
        return EM_TRUE;
    }

    static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void* self) {
        static_cast<BrowserClient*>(self)->Lost();
        return EM_TRUE;
    }

    static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* event, void* self) {
        static_cast<BrowserClient*>(self)->Lost(ServerDisconnectReason(event->code));
        return EM_TRUE;
    }

    std::string _url;
    EMSCRIPTEN_WEBSOCKET_T _socket = 0;
    bool _open = false;
    double _connectStarted = 0.0;
    std::vector<TransportEvent> _events;
};

}  // namespace

std::unique_ptr<ClientTransport> MakeBrowserClientTransport(std::string url) {
    return std::make_unique<BrowserClient>(std::move(url));
}

}  // namespace engine
