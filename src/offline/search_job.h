#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "offline/opponent_search.h"

namespace ballfall {

// One Hard decision to be made off the main thread: the position (a copy),
// the limits, and the answer once it is there. The main thread creates it,
// hands it to a runner, and looks at Done() once a frame; it never waits.
// Cancel() ends the search early; the owner then drops the answer.
class SearchJob {
public:
    SearchJob(const SearchGame& game, SearchLimits limits) : _game(game), _limits(limits) {
        _limits.stop = &_stop;
    }
    SearchJob(const SearchJob&) = delete;
    SearchJob& operator=(const SearchJob&) = delete;

    // Searches, on whichever thread calls it (once).
    void Run() {
        _result = OpponentSearch::Search(_game, _limits);
        _done.store(true, std::memory_order_release);
    }
    void Cancel() { _stop.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool Done() const { return _done.load(std::memory_order_acquire); }
    // Valid once Done().
    [[nodiscard]] const SearchResult& Result() const { return _result; }

private:
    SearchGame _game;
    SearchLimits _limits;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _done{false};
    SearchResult _result;
};

// Runs each job on a thread of its own. Threads of finished jobs are joined
// when the next job starts; going away cancels what still runs and joins it
// (a cancelled search ends within a few hundred nodes).
class SearchThreads {
public:
    SearchThreads() = default;
    SearchThreads(const SearchThreads&) = delete;
    SearchThreads& operator=(const SearchThreads&) = delete;
    ~SearchThreads() {
        for (auto& [thread, job] : _running) job->Cancel();
        for (auto& [thread, job] : _running) thread.join();
    }

    void Start(std::shared_ptr<SearchJob> job) {
        std::erase_if(_running, [](auto& entry) {
            if (!entry.second->Done()) return false;
            entry.first.join();  // the job is done: its thread is returning
            return true;
        });
        std::thread thread([job] { job->Run(); });
        _running.emplace_back(std::move(thread), std::move(job));
    }

private:
    std::vector<std::pair<std::thread, std::shared_ptr<SearchJob>>> _running;
};

}  // namespace ballfall
