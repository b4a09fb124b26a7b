#include "server/agones_link.h"

#include <httplib.h>

#include <charconv>
#include <cstring>

#include "engine/log.h"

namespace ballfall::server {

namespace {

// The sidecar is on the same pod: it answers within milliseconds or not at
// all. The link thread may block this long per request, the main thread never.
constexpr time_t TimeoutSeconds = 1;

constexpr const char* ReadyPath = "/ready";
constexpr const char* HealthPath = "/health";
constexpr const char* ShutdownPath = "/shutdown";
constexpr const char* AllocatePath = "/allocate";

}  // namespace

std::optional<std::uint16_t> AgonesSdkPort(const char* environmentValue) {
    if (environmentValue == nullptr || *environmentValue == '\0') return AgonesLink::DefaultPort;
    const char* end = environmentValue + std::strlen(environmentValue);
    unsigned port = 0;
    const auto [stop, error] = std::from_chars(environmentValue, end, port);
    if (error != std::errc() || stop != end || port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

AgonesLink::AgonesLink(std::string host, std::uint16_t port)
    : _host(std::move(host)), _port(port), _thread([this] { Work(); }) {}

AgonesLink::~AgonesLink() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        // Pings are of no use to a process that leaves; Ready and Shutdown
        // still go, so that exit waits for a few requests at most.
        std::erase(_queue, std::string(HealthPath));
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

void AgonesLink::Ready() {
    if (_shutDown) return;
    _readyRequested = true;
    Queue(_inUse ? AllocatePath : ReadyPath);
}

void AgonesLink::Tick(engine::Micros now, const std::function<bool()>& inUse) {
    std::vector<std::pair<bool, std::string>> changes;
    {
        std::lock_guard lock(_mutex);
        changes.swap(_changes);
    }
    for (const auto& [reached, why] : changes) {
        if (reached) {
            engine::Log::Event("agones.reached", {{"sidecar", fmt::format("{}:{}", _host, _port)}},
                               "Agones: the SDK sidecar at {}:{} answers.", _host, _port);
        } else {
            engine::Log::Event("agones.unreachable",
                               {{"sidecar", fmt::format("{}:{}", _host, _port)}},
                               "Agones: the SDK sidecar at {}:{} is unreachable or refuses ({}).",
                               _host, _port, why);
        }
    }
    if (_shutDown || (_nextHealth && now < *_nextHealth)) return;
    _nextHealth = now + HealthInterval;
    const bool inUseNow = inUse ? inUse() : _inUse;
    // The sidecar may start after the game server, or refuse: the state the
    // server should be in goes again until it is taken.
    const bool resend = _stateFailed.exchange(false);
    if (_readyRequested && (inUseNow != _inUse || resend)) {
        Queue(inUseNow ? AllocatePath : ReadyPath);
    }
    _inUse = inUseNow;
    Queue(HealthPath);
}

void AgonesLink::Shutdown() {
    if (_shutDown) return;
    _shutDown = true;
    Queue(ShutdownPath);
}

void AgonesLink::Queue(std::string path) {
    {
        std::lock_guard lock(_mutex);
        if (_queue.size() >= MaxQueued) {
            ++_errors;
            return;
        }
        _queue.push_back(std::move(path));
    }
    _wake.notify_one();
}

void AgonesLink::Work() {
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty()) return;
            path = std::move(_queue.front());
            _queue.pop_front();
        }
        std::string why;
        const bool ok = Post(path, why);
        if (ok) {
            ++_acknowledged;
            if (path == ReadyPath) _readyAcknowledged = true;
        } else {
            ++_errors;
            if (path == ReadyPath || path == AllocatePath) _stateFailed = true;
        }
        if (_reachable != ok) {
            _reachable = ok;
            std::lock_guard lock(_mutex);
            _changes.emplace_back(ok, why);
        }
    }
}

bool AgonesLink::Post(const std::string& path, std::string& why) {
    httplib::Client client(_host, _port);
    client.set_connection_timeout(TimeoutSeconds, 0);
    client.set_read_timeout(TimeoutSeconds, 0);
    client.set_write_timeout(TimeoutSeconds, 0);
    // The SDK's REST requests carry an empty JSON object.
    const httplib::Result result = client.Post(path, "{}", "application/json");
    if (!result) {
        why = fmt::format("{} failed: {}", path, httplib::to_string(result.error()));
        return false;
    }
    if (result->status < 200 || result->status >= 300) {
        why = fmt::format("{} answered {}", path, result->status);
        return false;
    }
    return true;
}

}  // namespace ballfall::server
