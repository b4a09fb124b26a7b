#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct redisContext;

namespace ballfall::server {

// One reply of Redis, copied out of hiredis' reply object.
struct RedisReply {
    enum class Kind { Nil, Error, Status, Integer, String, Array };
    Kind kind = Kind::Nil;
    std::string text;
    long long integer = 0;
    std::vector<RedisReply> elements;

    [[nodiscard]] bool IsOk() const { return kind == Kind::Status && text == "OK"; }
};

// A connection to one Redis server, used from the main thread without ever
// blocking it: commands are queued to the link's own thread, which runs them
// with hiredis' blocking interface (short timeouts) and reconnects after a
// failure; their answers are handed back to the main thread by Poll().
//
// A batch of commands is sent in one go (pipelined) and answered together;
// when Redis cannot be reached the batch is answered with nothing at once
// (the caller then carries on alone), and the link tries again at most once
// a second.
class RedisLink {
public:
    using Command = std::vector<std::string>;
    using Done = std::function<void(std::optional<std::vector<RedisReply>> replies)>;

    // Batches waiting beyond this are answered with nothing at once.
    static constexpr std::size_t MaxQueued = 256;

    RedisLink(std::string host, std::uint16_t port);
    // Sends what is still queued (answers are dropped), then closes.
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // Main thread: queues a batch; `done` runs in a later Poll().
    void Run(std::vector<Command> commands, Done done);
    // Main thread: runs the callbacks of answered batches, and logs the
    // link's changes between reachable and unreachable.
    void Poll();

    [[nodiscard]] bool Connected() const { return _connected.load(); }
    [[nodiscard]] std::uint64_t Errors() const { return _errors.load(); }
    [[nodiscard]] const std::string& Host() const { return _host; }
    [[nodiscard]] std::uint16_t Port() const { return _port; }

private:
    struct Job {
        std::vector<Command> commands;
        Done done;
        std::optional<std::vector<RedisReply>> replies;
    };

    void Work();
    // Link thread: runs one batch; nothing when Redis is unreachable.
    std::optional<std::vector<RedisReply>> Execute(const std::vector<Command>& commands);
    bool EnsureConnected();
    void Drop(const std::string& why);

    std::string _host;
    std::uint16_t _port;
    std::atomic<bool> _connected{false};
    std::atomic<std::uint64_t> _errors{0};

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::deque<Job> _queue;
    std::vector<Job> _answered;
    // State changes for the main thread to log: true = reached, false = lost.
    std::vector<std::pair<bool, std::string>> _changes;

    // Link thread only.
    redisContext* _context = nullptr;
    std::int64_t _lastAttemptMs = -1'000'000;
    bool _reportedDown = false;

    std::thread _thread;
};

// Parses redis://HOST:PORT (or HOST:PORT); nothing when malformed.
[[nodiscard]] std::optional<std::pair<std::string, std::uint16_t>> ParseRedisUrl(
    const std::string& url);

}  // namespace ballfall::server
