/*
 * Runs Redis batches on a thread of its own and passes the results back through two queues. Run
 * puts a job in _queue, Work takes it out and executes it, and the job returns through _answered,
 * where Poll calls its callback. Connection changes travel the same way through _changes, so
 * logging also stays with the caller of Poll. One mutex guards these queues and the stop flag, and
 * it is not held during network calls; the hiredis context belongs to the link thread alone until
 * that thread is joined.
 */
#include "server/redis_link.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <chrono>

#include "engine/log.h"

namespace ballfall::server {

namespace {

// Connect and command timeouts: the link thread may block this long, the
// main thread never.
constexpr long TimeoutMs = 500;
// Counted from the start of the last attempt. If one starts at 5000 ms and fails, a batch at 5600
// is answered with nothing at once, and one at 6000 tries again.
constexpr std::int64_t RetryEveryMs = 1000;

// A steady clock, so that setting the system time cannot stall or hurry the retries.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Makes a deep copy, recursing into arrays, so the result outlives freeReplyObject. Text is copied
// by length and may therefore contain zero bytes. Reply types without a case of their own become
// Nil.
RedisReply Copy(const redisReply* reply) {
    RedisReply out;
    switch (reply->type) {
        case REDIS_REPLY_STRING:
            out.kind = RedisReply::Kind::String;
            out.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_STATUS:
            out.kind = RedisReply::Kind::Status;
            out.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_ERROR:
            out.kind = RedisReply::Kind::Error;
            out.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.kind = RedisReply::Kind::Integer;
            out.integer = reply->integer;
            break;
        case REDIS_REPLY_ARRAY:
            out.kind = RedisReply::Kind::Array;
            for (std::size_t i = 0; i < reply->elements; ++i)
                out.elements.push_back(Copy(reply->element[i]));
            break;
        default:
            out.kind = RedisReply::Kind::Nil;
    }
    return out;
}

}  // namespace

std::optional<std::pair<std::string, std::uint16_t>> ParseRedisUrl(const std::string& url) {
    std::string_view rest = url;
    constexpr std::string_view Scheme = "redis://";
    if (rest.substr(0, Scheme.size()) == Scheme) rest.remove_prefix(Scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    unsigned port = 0;
    const std::string_view digits = rest.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The end check rejects trailing characters, as in 6379x, which from_chars alone would accept
    // as 6379. The range check comes before the cast to 16 bits, which would otherwise wrap 65537
    // to 1.
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
        return std::nullopt;
    return std::make_pair(std::string(rest.substr(0, colon)), static_cast<std::uint16_t>(port));
}

// The thread starts inside the initializer list and uses the other members at once, so _thread
// must stay the last member declared in the class.
RedisLink::RedisLink(std::string host, std::uint16_t port)
    : _host(std::move(host)), _port(port), _thread([this] { Work(); }) {}

RedisLink::~RedisLink() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    // The join comes before the context is freed, because Work may still be using it to send the
    // remaining batches.
    if (_thread.joinable()) _thread.join();
    if (_context != nullptr) redisFree(_context);
}

void RedisLink::Run(std::vector<Command> commands, Done done) {
    {
        std::lock_guard lock(_mutex);
        if (_queue.size() < MaxQueued) {
            _queue.push_back(Job{std::move(commands), std::move(done), std::nullopt});
            _wake.notify_one();
            return;
        }
        // A full queue still goes through _answered, so the callback runs in Poll as usual and
        // never inside Run. Its replies stay empty, and the batch counts as an error.
        _answered.push_back(Job{{}, std::move(done), std::nullopt});
    }
    ++_errors;
}

void RedisLink::Poll() {
    std::vector<Job> answered;
    std::vector<std::pair<bool, std::string>> changes;
    {
        std::lock_guard lock(_mutex);
        // Swapping empties the shared lists quickly and lets the callbacks run unlocked. A
        // callback may call Run, which would deadlock if the mutex were still held here.
        answered.swap(_answered);
        changes.swap(_changes);
    }
    for (const auto& [up, why] : changes) {
        if (up) {
            engine::Log::Event("directory.connected",
                               {{"redis", _host + ":" + std::to_string(_port)}},
                               "Directory: connected to Redis at {}:{}.", _host, _port);
        } else {
            engine::Log::Warning(
                "Directory: Redis at {}:{} is unreachable ({}); serving this server's rooms "
                "alone until it returns.",
                _host, _port, why);
        }
    }
    for (Job& job : answered) {
        if (job.done) job.done(std::move(job.replies));
    }
}

void RedisLink::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            // What was queued before the stop still goes out (a leaving
            // server takes its entries out of the directory).
            if (_queue.empty()) return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        // Executed without the lock, so Run and Poll do not wait for the network. Only a batch
        // without replies counts as an error; an Error reply from Redis is handed on as an
        // ordinary answer.
        job.replies = Execute(job.commands);
        if (!job.replies) ++_errors;
        std::lock_guard lock(_mutex);
        _answered.push_back(std::move(job));
    }
}

// Gives the batch a usable context or fails fast. The initial _lastAttemptMs lies far in the past,
// so the first batch may connect immediately.
bool RedisLink::EnsureConnected() {
    if (_context != nullptr) return true;
    const std::int64_t now = NowMs();
    if (now - _lastAttemptMs < RetryEveryMs) return false;
    _lastAttemptMs = now;
    const timeval timeout{0, TimeoutMs * 1000};
    redisContext* context = redisConnectWithTimeout(_host.c_str(), _port, timeout);
    if (context == nullptr || context->err != 0) {
        const std::string why = context ? context->errstr : "cannot allocate a context";
        if (context != nullptr) redisFree(context);
        // Only the first failure of an outage is queued for logging; later retries stay quiet
        // until a connection succeeds and resets the flag.
        if (!_reportedDown) {
            _reportedDown = true;
            std::lock_guard lock(_mutex);
            _changes.emplace_back(false, why);
        }
        return false;
    }
    (void)redisSetTimeout(context, timeout);
    _context = context;
    _connected = true;
    _reportedDown = false;
    std::lock_guard lock(_mutex);
    _changes.emplace_back(true, std::string());
    return true;
}

// Takes the reason as a string, so text from the context's errstr is copied before the context is
// freed. Setting _reportedDown keeps the failed retries that follow from logging the loss again.
void RedisLink::Drop(const std::string& why) {
    if (_context != nullptr) redisFree(_context);
    _context = nullptr;
    _connected = false;
    _reportedDown = true;
    std::lock_guard lock(_mutex);
    _changes.emplace_back(false, why);
}

std::optional<std::vector<RedisReply>> RedisLink::Execute(const std::vector<Command>& commands) {
    if (!EnsureConnected()) return std::nullopt;
    for (const Command& command : commands) {
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const std::string& part : command) {
            argv.push_back(part.data());
            lengths.push_back(part.size());
        }
        // This only adds the command to hiredis' output buffer, so the pointers in argv need to
        // last just for the call. The first redisGetReply below sends the buffer.
        if (redisAppendCommandArgv(_context, static_cast<int>(argv.size()), argv.data(),
                                   lengths.data()) != REDIS_OK) {
            Drop(_context->errstr);
            return std::nullopt;
        }
    }
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    // Replies come in the order of the commands, one for each. If one fails, those already read
    // are discarded, so a caller gets the full set or nothing, though Redis may have run part of
    // the batch.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(_context, &raw) != REDIS_OK || raw == nullptr) {
            Drop(_context->errstr[0] != '\0' ? _context->errstr : "no reply");
            return std::nullopt;
        }
        auto* reply = static_cast<redisReply*>(raw);
        replies.push_back(Copy(reply));
        freeReplyObject(reply);
    }
    return replies;
}

}  // namespace ballfall::server
