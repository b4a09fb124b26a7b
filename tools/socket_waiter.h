#pragma once

// One wait on many UDP sockets at once (epoll), for the load tools that run
// thousands of clients in one process: the loop sleeps until one of them
// has something to read or the timeout passes, and learns which ones, so
// that it services only those. Level-triggered: a socket left unread wakes
// the next wait as well. Linux only (the load tools run there).
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

namespace ballfall {

class SocketWaiter {
public:
    SocketWaiter() : _epoll(epoll_create1(EPOLL_CLOEXEC)) {}
    ~SocketWaiter() {
        if (_epoll >= 0) close(_epoll);
    }
    SocketWaiter(const SocketWaiter&) = delete;
    SocketWaiter& operator=(const SocketWaiter&) = delete;

    [[nodiscard]] bool Valid() const { return _epoll >= 0; }

    // Wakes a wait, naming `key`, while `fd` can be read. False when the
    // descriptor cannot be watched (closed, or watched already).
    bool Watch(int fd, std::uint64_t key) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = key;
        if (epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event) != 0) return false;
        ++_watched;
        return true;
    }
    // Stops watching `fd`; call it before the descriptor is closed (a closed
    // one leaves the set by itself, but its number may already be another's).
    void Forget(int fd) {
        epoll_event event{};
        if (epoll_ctl(_epoll, EPOLL_CTL_DEL, fd, &event) == 0) --_watched;
    }
    [[nodiscard]] std::size_t Watched() const { return _watched; }

    // Waits up to `timeoutNanos` (0: only looks) and appends the keys of the
    // sockets that can be read; the number appended (0 on a timeout or a
    // signal).
    int Wait(std::int64_t timeoutNanos, std::vector<std::uint64_t>& ready) {
        if (_events.size() < 256) _events.resize(256);
        timespec timeout{};
        if (timeoutNanos > 0) {
            timeout.tv_sec = static_cast<time_t>(timeoutNanos / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(timeoutNanos % 1'000'000'000);
        }
        const int got = epoll_pwait2(_epoll, _events.data(), static_cast<int>(_events.size()),
                                     &timeout, nullptr);
        if (got <= 0) return 0;  // a timeout, or EINTR
        for (int i = 0; i < got; ++i)
            ready.push_back(_events[static_cast<std::size_t>(i)].data.u64);
        return got;
    }

private:
    int _epoll;
    std::size_t _watched = 0;
    std::vector<epoll_event> _events;
};

}  // namespace ballfall
