#include "engine/routines.h"

#include <algorithm>
#include <cstdlib>

#include "engine/world.h"

namespace engine {

namespace detail {

void RoutinePromise::Await::await_suspend(std::coroutine_handle<>) const noexcept {
    promise.state->scheduler->Schedule(*promise.state, delay, nextFrame);
}

void RoutinePromise::unhandled_exception() noexcept {
    // Game code reports no failure by exception; one escaping a routine is a bug.
    std::abort();
}

RoutinePromise::Await RoutinePromise::await_transform(WaitSeconds wait) noexcept {
    return Await{*this, std::max<Micros>(0, SecondsToMicros(wait.seconds)), false};
}

RoutinePromise::Await RoutinePromise::await_transform(NextFrame) noexcept {
    return Await{*this, 0, true};
}

}  // namespace detail

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (_coroutine) _coroutine.destroy();
        _coroutine = std::exchange(other._coroutine, {});
    }
    return *this;
}

Routine::~Routine() {
    if (_coroutine) _coroutine.destroy();
}

void RoutineHandle::Stop() {
    if (auto state = _state.lock()) state->scheduler->Stop(state);
}

bool RoutineHandle::IsRunning() const {
    auto state = _state.lock();
    return state && !state->stopped;
}

namespace {
// The queue is swept when more than half of it, and at least this many
// waits, belong to ended routines: a sweep costs the queue's length, paid
// for by the waits it drops.
constexpr std::size_t SweepAtLeast = 64;
}  // namespace

void Scheduler::Schedule(detail::RoutineState& state, Micros delay, bool /*nextFrame*/) {
    ++state.waitToken;
    state.queued = true;
    Push(Entry{_now + delay, state.order, _frame, state.waitToken, state.self});
}

void Scheduler::Push(Entry entry) {
    _waiting.push_back(std::move(entry));
    std::push_heap(_waiting.begin(), _waiting.end(), Later{});
}

Scheduler::Entry Scheduler::Pop() {
    std::pop_heap(_waiting.begin(), _waiting.end(), Later{});
    Entry entry = std::move(_waiting.back());
    _waiting.pop_back();
    auto state = entry.state.lock();
    if (!state || state->stopped) {
        if (_stopped > 0) --_stopped;
    } else if (state->waitToken == entry.token) {
        state->queued = false;
    }
    return entry;
}

void Scheduler::SweepStopped() {
    if (_stopped < SweepAtLeast || _stopped * 2 < _waiting.size()) return;
    std::erase_if(_waiting, [](const Entry& entry) {
        auto state = entry.state.lock();
        return !state || state->stopped || state->waitToken != entry.token;
    });
    std::make_heap(_waiting.begin(), _waiting.end(), Later{});
    _stopped = 0;
}

void Scheduler::Resume(const std::shared_ptr<detail::RoutineState>& state) {
    state->running = true;
    state->coroutine.resume();
    state->running = false;
    if (state->stopped || state->coroutine.done()) Finish(state);
}

void Scheduler::Stop(const std::shared_ptr<detail::RoutineState>& state) {
    if (state->stopped) return;
    state->stopped = true;
    if (!state->running) Finish(state);
}

void Scheduler::Finish(const std::shared_ptr<detail::RoutineState>& state) {
    state->stopped = true;
    if (std::exchange(state->queued, false)) {
        ++_stopped;
        SweepStopped();
    }
    if (auto coroutine = std::exchange(state->coroutine, {})) {
        coroutine.destroy();
        --_live;
    }
    if (RoutineHost* host = std::exchange(state->host, nullptr)) host->Forget(state.get());
}

void Scheduler::RunDue() {
    std::vector<Entry> carried;
    while (!_waiting.empty() && _waiting.front().due <= _now) {
        Entry entry = Pop();
        auto state = entry.state.lock();
        if (!state || state->stopped || state->waitToken != entry.token) continue;
        if (entry.frame == _frame) {
            // Suspended during this frame: it resumes on a later one.
            carried.push_back(std::move(entry));
            continue;
        }
        Resume(state);
    }
    for (Entry& entry : carried) {
        if (auto state = entry.state.lock(); state && !state->stopped) state->queued = true;
        Push(std::move(entry));
    }
}

std::optional<Micros> Scheduler::NextDue() {
    while (!_waiting.empty()) {
        const Entry& top = _waiting.front();
        auto state = top.state.lock();
        if (state && !state->stopped && state->waitToken == top.token) return top.due;
        (void)Pop();
    }
    return std::nullopt;
}

RoutineHost::RoutineHost() : _scheduler(&World::Current().Routines()) {}

RoutineHost::~RoutineHost() { StopAll(); }

RoutineHandle RoutineHost::Start(Routine routine) {
    detail::RoutineCoroutine coroutine = routine.Release();
    if (!coroutine) return {};
    auto state = std::make_shared<detail::RoutineState>();
    state->coroutine = coroutine;
    state->scheduler = _scheduler;
    state->host = this;
    state->order = _scheduler->NextOrder();
    state->self = state;
    coroutine.promise().state = state.get();
    _routines.push_back(state);
    ++_scheduler->_live;
    RoutineHandle handle(state);
    _scheduler->Resume(state);
    return handle;
}

void RoutineHost::StopAll() {
    // Stopping may run destructors that touch this host; work on a copy.
    auto routines = std::move(_routines);
    _routines.clear();
    for (auto& state : routines) {
        state->host = nullptr;
        _scheduler->Stop(state);
    }
}

void RoutineHost::Forget(detail::RoutineState* state) {
    auto it = std::find_if(_routines.begin(), _routines.end(),
                           [state](const auto& held) { return held.get() == state; });
    if (it != _routines.end()) _routines.erase(it);
}

}  // namespace engine
