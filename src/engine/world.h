#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/routines.h"
#include "engine/type_slot.h"

namespace engine {

// The phases of one world step, in the order they run.
enum class Phase {
    Network,    // deliver connects, disconnects, state and remote calls
    Input,      // deliver player input (client)
    Update,     // per-frame updates of components (after the routines)
    Replicate,  // flush replicated state and remote calls to connections
    Cleanup,    // after deferred removals: send destroy messages
    Draw,       // draw (client)
};

struct LogRecord {
    LogLevel level;
    std::string message;
};

// One running program: its clocks, its routine scheduler, its random source,
// its platform flags, the services that the engine layers attach (UI root,
// network side, ad SDK) and the Singleton instances of the game's classes.
//
// The world that is stepping, or that a Scope names, is the current one; the
// static Singleton accessors of game classes resolve inside it. That is what
// lets one test run a server world and two client worlds side by side.
class World {
public:
    struct Settings {
        bool headless = false;
        bool phonePlatform = false;
        std::uint32_t seed = 5489u;
        // Real-time source; null means the steady clock. Not owned.
        const Clock* clock = nullptr;
        // Keep every log line written while this world is current (tests).
        bool recordLog = false;
    };

    explicit World(Settings settings);
    World() : World(Settings{}) {}
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world that is stepping or scoped; when none is, the only live world.
    // Asserts that one exists.
    static World& Current();
    static World* TryCurrent();

    // Makes a world current for a block of code outside its step.
    class Scope {
    public:
        explicit Scope(World& world);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        World* _previous;
    };

    // Runs one frame: network, input, routines, updates, replication,
    // deferred removals, draw.
    void Step();

    // Game time in seconds at the start of the current step.
    [[nodiscard]] double Time() const { return MicrosToSeconds(_gameTime); }
    [[nodiscard]] Micros TimeMicros() const { return _gameTime; }
    // Real time in seconds since the world was made, read now.
    [[nodiscard]] double RealTimeSinceStartup() const;
    [[nodiscard]] std::uint64_t FrameCount() const { return _frame; }

    [[nodiscard]] bool IsHeadless() const { return _settings.headless; }
    [[nodiscard]] bool IsPhonePlatform() const { return _settings.phonePlatform; }

    [[nodiscard]] Scheduler& Routines() { return _scheduler; }
    [[nodiscard]] Random& Rng() { return _random; }

    // Registers work for a phase of every step; runs in registration order.
    using PhaseHandler = std::function<void()>;
    std::uint64_t AddPhaseHandler(Phase phase, PhaseHandler handler);
    void RemovePhaseHandler(std::uint64_t id);

    // Runs at the end of the current step (or of the next one, when called
    // between steps). Actions added while these run also run in this step.
    void DeferToEndOfStep(std::function<void()> action);

    // Hands work from any thread to this world's main thread: it runs at the
    // start of the next step, before network delivery, in posting order.
    // The only thread-safe entry point of a world.
    void PostToMainThread(std::function<void()> action);

    // Engine services keyed by type: created on first use, destroyed with the
    // world (before its scheduler), in reverse order of creation.
    template <class T, class... Args>
    T& EmplaceService(Args&&... args) {
        auto service = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *service;
        Slot(_services, detail::TypeSlot<T>()) = service.get();
        _serviceOrder.push_back(std::move(service));
        return ref;
    }
    template <class T>
    [[nodiscard]] T* FindService() const {
        return static_cast<T*>(Find(_services, detail::TypeSlot<T>()));
    }

    // Per-world Singleton slots of game classes.
    template <class T>
    [[nodiscard]] T* GetSingleton() const {
        return static_cast<T*>(Find(_singletons, detail::TypeSlot<T>()));
    }
    template <class T>
    void SetSingleton(T* instance) {
        Slot(_singletons, detail::TypeSlot<T>()) = instance;
    }
    // Clears the slot only if it still names this instance.
    template <class T>
    void ClearSingleton(const T* instance) {
        const std::size_t slot = detail::TypeSlot<T>();
        if (instance != nullptr && Find(_singletons, slot) == instance) _singletons[slot] = nullptr;
    }

    // Log lines recorded while this world was current (Settings::recordLog).
    void RecordLog(LogLevel level, std::string_view message);
    [[nodiscard]] const std::vector<LogRecord>& LogRecords() const { return _log; }
    [[nodiscard]] bool HasLogged(LogLevel level, std::string_view message) const;
    void ClearLogRecords() { _log.clear(); }

private:
    void RunPhase(Phase phase);
    void RunPosted();
    void RunDeferred();

    Settings _settings;
    SteadyClock _steadyClock;
    const Clock* _clock;
    Micros _startTime;
    Micros _gameTime = 0;
    std::uint64_t _frame = 0;
    Random _random;
    std::vector<LogRecord> _log;
    // Singletons and services by their type's slot (detail::TypeSlot): found
    // by index, where a map keyed by type hashed the type's name on every
    // lookup (a few lookups a message on a server).
    std::vector<void*> _singletons;
    [[nodiscard]] static void* Find(const std::vector<void*>& slots, std::size_t slot) {
        return slot < slots.size() ? slots[slot] : nullptr;
    }
    static void*& Slot(std::vector<void*>& slots, std::size_t slot) {
        if (slot >= slots.size()) slots.resize(slot + 1, nullptr);
        return slots[slot];
    }

    struct PhaseEntry {
        std::uint64_t id;
        Phase phase;
        PhaseHandler handler;
    };
    std::vector<PhaseEntry> _phaseHandlers;
    std::uint64_t _nextPhaseId = 0;
    std::vector<std::function<void()>> _deferred;
    std::mutex _postedMutex;
    std::vector<std::function<void()>> _posted;

    // Declared last among the owners so that services (and the routine hosts
    // inside them) go before the scheduler does.
    Scheduler _scheduler;
    // Each service's address by its type's slot; _serviceOrder owns them.
    std::vector<void*> _services;
    std::vector<std::shared_ptr<void>> _serviceOrder;
};

// The current world's Singleton slot of T (null when unset or no world).
template <class T>
[[nodiscard]] T* CurrentSingleton() {
    World* world = World::TryCurrent();
    return world ? world->GetSingleton<T>() : nullptr;
}

}  // namespace engine
