/*
 * Steps one engine world: Step makes it current, samples the clock once, then runs posted work,
 * phase handlers, due routines and deferred actions in a fixed order. Which world is current is
 * kept per thread, as a pointer that Scope sets and restores and a list of the worlds constructed
 * on that thread. The posted queue alone is guarded by a lock; the other queues are touched
 * without one.
 */
#include "engine/world.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace engine {

namespace {
thread_local World* gCurrent = nullptr;
thread_local std::vector<World*> gLive;
}  // namespace

World::World(Settings settings)
    : _settings(settings),
      _clock(settings.clock ? settings.clock : &_steadyClock),
      _startTime(_clock->Now()),
      _random(settings.seed) {
    gLive.push_back(this);
}

World::~World() {
    {
        Scope scope(*this);
        // Services may own routine hosts and objects that log; they go first,
        // newest first, while this world is still current.
        _services.clear();
        while (!_serviceOrder.empty()) _serviceOrder.pop_back();
        _phaseHandlers.clear();
        _deferred.clear();
    }
    gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
    // The Scope above has put the earlier pointer back, which is this world again when it dies
    // inside an outer Scope naming it; clearing it leaves no dangling pointer.
    if (gCurrent == this) gCurrent = nullptr;
}

World& World::Current() {
    World* world = TryCurrent();
    if (!world) {
        assert(false && "no current world");
        std::abort();
    }
    return *world;
}

World* World::TryCurrent() {
    if (gCurrent) return gCurrent;
    // With two live worlds and no Scope the choice would be ambiguous, so the answer is null.
    return gLive.size() == 1 ? gLive.front() : nullptr;
}

World::Scope::Scope(World& world) : _previous(gCurrent) { gCurrent = &world; }
World::Scope::~Scope() { gCurrent = _previous; }

double World::RealTimeSinceStartup() const { return MicrosToSeconds(_clock->Now() - _startTime); }

std::uint64_t World::AddPhaseHandler(Phase phase, PhaseHandler handler) {
    const std::uint64_t id = ++_nextPhaseId;
    _phaseHandlers.push_back(PhaseEntry{id, phase, std::move(handler)});
    return id;
}

void World::RemovePhaseHandler(std::uint64_t id) {
    auto it = std::find_if(_phaseHandlers.begin(), _phaseHandlers.end(),
                           [id](const PhaseEntry& entry) { return entry.id == id; });
    // Erasing here would shift the entries under a running RunPhase loop and make it skip one. An
    // unknown id is ignored.
    if (it != _phaseHandlers.end()) it->handler = nullptr;  // pruned after the phase
}

void World::DeferToEndOfStep(std::function<void()> action) {
    _deferred.push_back(std::move(action));
}

void World::PostToMainThread(std::function<void()> action) {
    std::lock_guard lock(_postedMutex);
    _posted.push_back(std::move(action));
}

void World::RunPosted() {
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(_postedMutex);
        // Swapped out so that the actions run without the lock: one that posts again does not
        // deadlock, and its new work waits for the next step.
        posted.swap(_posted);
    }
    for (auto& action : posted) action();
}

void World::RunPhase(Phase phase) {
    // Handlers may add or remove handlers; index-based so additions are safe.
    for (std::size_t i = 0; i < _phaseHandlers.size(); ++i) {
        if (_phaseHandlers[i].phase != phase || !_phaseHandlers[i].handler) continue;
        // Called through a copy, because the handler may remove itself or add others and so
        // reallocate the vector that holds it.
        PhaseHandler handler = _phaseHandlers[i].handler;
        handler();
    }
    std::erase_if(_phaseHandlers, [](const PhaseEntry& entry) { return !entry.handler; });
}

void World::RunDeferred() {
    for (std::size_t i = 0; i < _deferred.size(); ++i) {
        // Moved out first, since an action that defers another can reallocate the vector while it
        // runs.
        auto action = std::move(_deferred[i]);
        action();
    }
    _deferred.clear();
}

void World::Step() {
    Scope scope(*this);
    _gameTime = _clock->Now() - _startTime;
    ++_frame;
    _scheduler.BeginFrame(_gameTime, _frame);

    RunPosted();
    RunPhase(Phase::Network);
    RunPhase(Phase::Input);
    _scheduler.RunDue();
    RunPhase(Phase::Update);
    RunPhase(Phase::Replicate);
    RunDeferred();
    RunPhase(Phase::Cleanup);
    RunPhase(Phase::Draw);
}

void World::RecordLog(LogLevel level, std::string_view message) {
    if (_settings.recordLog) _log.push_back(LogRecord{level, std::string(message)});
}

bool World::HasLogged(LogLevel level, std::string_view message) const {
    return std::any_of(_log.begin(), _log.end(), [&](const LogRecord& record) {
        return record.level == level && record.message == message;
    });
}

}  // namespace engine
