#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace ballfall {

// When each of many bots next wants a step. The load tool keeps its bots'
// timers here (next drop, answer timeout, reconnect, the connection's own
// upkeep) and steps only the bots whose time has come or whose socket has
// something to read, so that a bot process costs what happens in its games,
// not how many bots it holds.
//
// Times are seconds on the caller's clock. A bot has at most one time; a new
// one replaces it. The queue is a min-heap whose entries are checked against
// each bot's current time when they reach the top, so a replaced time costs
// nothing until then.
class WakeSchedule {
public:
    using Bot = std::size_t;
    static constexpr double Never = std::numeric_limits<double>::infinity();

    // The bot's next step is due at `due` (Never: none is).
    void Set(Bot bot, double due);
    // The bot's time, Never when it has none.
    [[nodiscard]] double Due(Bot bot) const { return bot < _due.size() ? _due[bot] : Never; }
    // The earliest time any bot has, Never when none has one.
    [[nodiscard]] double Next();
    struct Wake {
        Bot bot;
        double due;
    };
    // Appends every bot due by `now`, earliest first, with the time it was
    // due, and clears their times.
    void TakeDue(double now, std::vector<Wake>& due);
    // Entries in the queue, replaced ones included (bounded: see Set).
    [[nodiscard]] std::size_t QueueSize() const { return _queue.size(); }

private:
    struct Entry {
        double due;
        Bot bot;
    };
    void Push(Entry entry);
    void Pop();
    [[nodiscard]] bool Current(const Entry& entry) const { return _due[entry.bot] == entry.due; }

    std::vector<double> _due;
    std::vector<Entry> _queue;
};

}  // namespace ballfall
