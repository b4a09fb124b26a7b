#include "server/admin_server.h"

#include <httplib.h>

#include <chrono>

#include "engine/log.h"

namespace ballfall::server {

namespace {
// The endpoints answer small, quick requests; two workers are plenty and
// keep the process's thread count low.
constexpr std::size_t Workers = 2;
}  // namespace

engine::Micros SteadyNow() { return engine::SteadyClock{}.Now(); }

AdminServer::AdminServer() = default;

AdminServer::~AdminServer() { Stop(); }

bool AdminServer::Start(const std::string& host, std::uint16_t port, engine::Micros staleAfter) {
    if (_http) return true;
    _staleAfter = staleAfter;
    _http = std::make_unique<httplib::Server>();
    _http->new_task_queue = [] { return new httplib::ThreadPool(Workers); };
    // httplib's default adds SO_REUSEPORT, which would let a second process
    // share the port silently; a taken port must be an error.
    _http->set_socket_options([](socket_t sock) {
        int yes = 1;
        (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    _http->Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
        const auto snapshot = Latest();
        const bool fresh = snapshot && SteadyNow() - snapshot->takenAt <= _staleAfter;
        const bool healthy = fresh && !snapshot->draining;
        response.status = healthy ? 200 : 503;
        response.set_content(healthy ? "ok\n" : (fresh ? "draining\n" : "stalled\n"), "text/plain");
    });
    _http->Get("/readyz", [this](const httplib::Request&, httplib::Response& response) {
        const auto snapshot = Latest();
        const bool ready =
            snapshot && SteadyNow() - snapshot->takenAt <= _staleAfter && snapshot->Ready();
        response.status = ready ? 200 : 503;
        response.set_content(ready ? "ready\n" : "not ready\n", "text/plain");
    });
    _http->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        const auto snapshot = Latest();
        if (!snapshot) {
            response.status = 503;
            response.set_content("no snapshot yet\n", "text/plain");
            return;
        }
        response.set_content(RenderPrometheus(*snapshot), "text/plain; version=0.0.4");
    });
    int bound = -1;
    if (port == 0) {
        bound = _http->bind_to_any_port(host);
    } else if (_http->bind_to_port(host, port)) {
        bound = port;
    }
    if (bound <= 0) {
        engine::Log::Error("Cannot serve the admin endpoints on {}:{}.", host, port);
        _http.reset();
        return false;
    }
    _port = static_cast<std::uint16_t>(bound);
    _thread = std::thread([http = _http.get()] { http->listen_after_bind(); });
    // A stop before the listener runs would be missed by it (and the join
    // would wait forever): wait until it is listening.
    while (!_http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine::Log::Info("Admin endpoints on http://{}:{}/ (healthz, readyz, metrics).", host, _port);
    return true;
}

void AdminServer::Stop() {
    if (!_http) return;
    _http->stop();
    if (_thread.joinable()) _thread.join();
    _http.reset();
}

void AdminServer::Publish(std::shared_ptr<const MetricsSnapshot> snapshot) {
    std::lock_guard lock(_mutex);
    _latest = std::move(snapshot);
}

std::shared_ptr<const MetricsSnapshot> AdminServer::Latest() const {
    std::lock_guard lock(_mutex);
    return _latest;
}

}  // namespace ballfall::server
