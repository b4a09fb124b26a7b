#pragma once

// A stand-in for the Agones SDK sidecar: an HTTP server on 127.0.0.1 that
// records the paths of the POST requests it gets, in order, and answers
// them with `status`.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ballfall::test {

class FakeAgonesSidecar {
public:
    // Runs in the sidecar's thread as each request arrives, before it is answered.
    using OnRequest = std::function<void(const std::string& path)>;

    // Port 0: any free one.
    explicit FakeAgonesSidecar(std::uint16_t port = 0, OnRequest onRequest = {})
        : _onRequest(std::move(onRequest)) {
        for (const char* path : {"/ready", "/health", "/shutdown", "/allocate"}) {
            _http.Post(path,
                       [this, path](const httplib::Request& request, httplib::Response& response) {
                           if (_onRequest) _onRequest(path);
                           std::lock_guard lock(_mutex);
                           _paths.push_back(path);
                           _bodies.push_back(request.body);
                           response.status = status;
                           response.set_content("{}", "application/json");
                           _arrived.notify_all();
                       });
        }
        if (port == 0) {
            _port = static_cast<std::uint16_t>(_http.bind_to_any_port("127.0.0.1"));
        } else if (_http.bind_to_port("127.0.0.1", port)) {
            _port = port;
        }
        _thread = std::thread([this] { _http.listen_after_bind(); });
        while (!_http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeAgonesSidecar() {
        _http.stop();
        _thread.join();
    }
    FakeAgonesSidecar(const FakeAgonesSidecar&) = delete;
    FakeAgonesSidecar& operator=(const FakeAgonesSidecar&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return _port; }
    // Waits (at most `limit`) until `count` requests have arrived; the paths so far.
    std::vector<std::string> WaitFor(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        _arrived.wait_for(lock, limit, [&] { return _paths.size() >= count; });
        return _paths;
    }
    // Waits until a request for `path` has arrived; whether one did.
    bool WaitForPath(const std::string& path,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _arrived.wait_for(lock, limit, [&] {
            return std::find(_paths.begin(), _paths.end(), path) != _paths.end();
        });
    }
    std::vector<std::string> Paths() {
        std::lock_guard lock(_mutex);
        return _paths;
    }
    std::vector<std::string> Bodies() {
        std::lock_guard lock(_mutex);
        return _bodies;
    }

    // What the sidecar answers; set before the requests it should answer.
    std::atomic<int> status{200};

private:
    OnRequest _onRequest;
    httplib::Server _http;
    std::thread _thread;
    std::uint16_t _port = 0;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::vector<std::string> _paths;
    std::vector<std::string> _bodies;
};

}  // namespace ballfall::test
