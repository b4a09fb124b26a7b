#include "bots/wake_schedule.h"

#include <algorithm>

namespace ballfall {

namespace {
// Earliest first in std::push_heap's max-heap.
bool Later(double a, double b) { return a > b; }
}  // namespace

void WakeSchedule::Set(Bot bot, double due) {
    if (bot >= _due.size()) _due.resize(bot + 1, Never);
    if (_due[bot] == due) return;
    _due[bot] = due;
    if (due == Never) return;
    // Replaced entries wait in the queue until they reach its top. A bot
    // whose time keeps moving earlier would leave them piling up: past a
    // bound the queue is built anew from the bots' current times.
    if (_queue.size() >= 4 * _due.size() + 64) {
        _queue.clear();
        for (Bot b = 0; b < _due.size(); ++b) {
            if (_due[b] != Never) _queue.push_back({_due[b], b});
        }
        std::make_heap(_queue.begin(), _queue.end(),
                       [](const Entry& a, const Entry& b) { return Later(a.due, b.due); });
        return;
    }
    Push({due, bot});
}

double WakeSchedule::Next() {
    while (!_queue.empty() && !Current(_queue.front())) Pop();
    return _queue.empty() ? Never : _queue.front().due;
}

void WakeSchedule::TakeDue(double now, std::vector<Wake>& due) {
    while (!_queue.empty() && _queue.front().due <= now) {
        const Entry top = _queue.front();
        Pop();
        if (!Current(top)) continue;
        _due[top.bot] = Never;
        due.push_back({top.bot, top.due});
    }
}

void WakeSchedule::Push(Entry entry) {
    _queue.push_back(entry);
    std::push_heap(_queue.begin(), _queue.end(),
                   [](const Entry& a, const Entry& b) { return Later(a.due, b.due); });
}

void WakeSchedule::Pop() {
    std::pop_heap(_queue.begin(), _queue.end(),
                  [](const Entry& a, const Entry& b) { return Later(a.due, b.due); });
    _queue.pop_back();
}

}  // namespace ballfall
