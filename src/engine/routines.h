#pragma once

// Timed routines: sequences of steps written as C++20 coroutines.
//
//   engine::Routine Blink(Light& light) {
//       for (;;) {
//           light.Toggle();
//           co_await engine::WaitSeconds{0.5f};
//       }
//   }
//   RoutineHandle handle = host.Start(Blink(light));
//
// Contract:
// - Start runs the first step inside the call. Each later step is resumed by
//   the scheduler once its wait of game time has passed; a step that ends with
//   `co_await NextFrame{}` resumes on the next frame. A routine is never resumed
//   in the same frame in which it suspended.
// - Routines that are due in one frame resume in order of due time, then in
//   the order they were started.
// - A RoutineHandle stops one routine; destroying the RoutineHost (owned by the
//   object the routines belong to) stops all of its routines.
// - A step may start or stop any routine, including itself, and may destroy
//   its own host: a routine stopped while it runs is destroyed as soon as its
//   current step returns.
// - Cost of a frame grows with the number of routines that are due, not with
//   the number that wait. Waits due within about a second (a fall's moves)
//   go into a wheel of 1 ms slots, taken and put back without a search;
//   later ones (turn clocks) into a heap.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/compat/coroutine.h"

namespace engine {

class Scheduler;
class RoutineHost;

// Awaitable: wait this many seconds of game time.
struct WaitSeconds {
    float seconds = 0.0f;
};

// Awaitable: wait until the next frame.
struct NextFrame {};

// Awaitable: a series of waits one after the other, each of `shortSeconds`
// or `longSeconds` (bit i of `longOnes` set: wait i is the long one), up to
// MaxWaits of them. The routine resumes once, in the frame in which the last
// wait has passed, and at exactly the frame and time a routine awaiting them
// one by one would resume after the last: each wait starts at the frame in
// which the one before it passed. The scheduler passes the waits without
// resuming the routine (nor touching its record); the routine learns on
// demand how many have passed (Scheduler::WaitsLeft).
struct WaitSeries {
    static constexpr int MaxWaits = 63;
    float shortSeconds = 0.0f;
    float longSeconds = 0.0f;
    std::uint64_t longOnes = 0;
    int count = 0;  // 1..MaxWaits
};

namespace detail {

struct RoutinePromise;
using RoutineCoroutine = std::coroutine_handle<RoutinePromise>;

struct RoutineState {
    RoutineCoroutine coroutine;
    Scheduler* scheduler = nullptr;
    RoutineHost* host = nullptr;
    std::uint64_t order = 0;  // start order, breaks ties between equal due times
    std::uint64_t waitToken = 0;
    Micros queuedDue = 0;  // when its queued wait is due (while `queued`)
    std::weak_ptr<RoutineState> self;
    bool running = false;
    bool stopped = false;
    bool queued = false;  // a wait of it is in the scheduler's queue
    // Its queued wait is a series: the queue's entry moves on by itself, so
    // `queuedDue` is only the due time of the series' first wait.
    bool series = false;
};

// Storage for routines' frames and records, kept per thread and reused: a
// server starts a fall's routine at every drop and a clock at every turn,
// thousands a second, each the same few sizes. Blocks up to PooledBytes come
// from lists per size (at most PooledPerSize kept each); larger ones from
// the heap.
void* AllocateRoutineBlock(std::size_t bytes);
void FreeRoutineBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct RoutineBlockAllocator {
    using value_type = T;
    RoutineBlockAllocator() = default;
    template <class U>
    RoutineBlockAllocator(const RoutineBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateRoutineBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeRoutineBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const RoutineBlockAllocator<U>&) const noexcept {
        return true;
    }
};

struct RoutinePromise {
    RoutineState* state = nullptr;

    // The coroutine's frame.
    static void* operator new(std::size_t bytes) { return AllocateRoutineBlock(bytes); }
    static void operator delete(void* frame, std::size_t bytes) noexcept {
        FreeRoutineBlock(frame, bytes);
    }

    struct Await {
        RoutinePromise& promise;
        Micros delay;
        bool nextFrame;
        // A series' waits after the first (see Scheduler::Entry::rest).
        std::uint64_t rest = 0;
        std::int32_t shortMicros = 0;
        std::int32_t longMicros = 0;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept;
        void await_resume() const noexcept {}
    };

    auto get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    [[noreturn]] void unhandled_exception() noexcept;

    Await await_transform(WaitSeconds wait) noexcept;
    Await await_transform(NextFrame) noexcept;
    Await await_transform(WaitSeries series) noexcept;
};

}  // namespace detail

// The result type of a routine function. Holds the routine until a host
// starts it; a routine that is never started is simply destroyed.
class [[nodiscard]] Routine {
public:
    using promise_type = detail::RoutinePromise;

    Routine(Routine&& other) noexcept : _coroutine(std::exchange(other._coroutine, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

private:
    friend struct detail::RoutinePromise;
    friend class RoutineHost;
    explicit Routine(detail::RoutineCoroutine coroutine) : _coroutine(coroutine) {}
    detail::RoutineCoroutine Release() { return std::exchange(_coroutine, {}); }

    detail::RoutineCoroutine _coroutine;
};

inline auto detail::RoutinePromise::get_return_object() {
    return Routine(RoutineCoroutine::from_promise(*this));
}

// A weak handle to one started routine.
class RoutineHandle {
public:
    RoutineHandle() = default;

    // Stops the routine if it still runs; does nothing otherwise.
    void Stop();
    [[nodiscard]] bool IsRunning() const;
    // Waits of the series it awaits not yet passed (Scheduler::WaitsLeft).
    [[nodiscard]] int WaitsLeft() const;

private:
    friend class RoutineHost;
    friend class Scheduler;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineState> state) : _state(std::move(state)) {}
    std::weak_ptr<detail::RoutineState> _state;
};

// Runs waiting routines when they are due. One per world; the world sets the
// time and the frame before every RunDue.
class Scheduler {
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    [[nodiscard]] Micros Now() const { return _now; }
    [[nodiscard]] std::uint64_t Frame() const { return _frame; }
    void BeginFrame(Micros now, std::uint64_t frame) {
        _now = now;
        _frame = frame;
    }

    // Resumes every routine whose wait has passed, except those that
    // suspended during the current frame.
    void RunDue();

    // Earliest due time of any waiting routine, if one waits.
    [[nodiscard]] std::optional<Micros> NextDue();

    // Waits of the routine's series not yet passed, the one under way
    // included; 0 when it awaits no series. Looked up in the queue: for the
    // rare moment something needs to know (not for every frame).
    [[nodiscard]] int WaitsLeft(const RoutineHandle& handle) const;

    // Number of routines started and not yet ended.
    [[nodiscard]] std::size_t LiveCount() const { return _live; }
    // Waits held in the queue, those of routines stopped while waiting
    // included until they are swept out.
    [[nodiscard]] std::size_t QueuedWaits() const { return _waiting.size() + _wheelCount; }
    // Waits the near queue has room for without allocating (its slots' and
    // spare storage's capacity): what its memory follows.
    [[nodiscard]] std::size_t WheelRoom() const;

private:
    friend struct detail::RoutinePromise;
    friend class RoutineHost;
    friend class RoutineHandle;

    struct Entry {
        Micros due;
        std::uint64_t order;
        std::uint64_t frame;
        std::uint64_t token;
        std::weak_ptr<detail::RoutineState> state;
        // The waits of a series after this one: bit i says whether the i-th
        // is the long one, above them a marker bit (1 or 0: none left).
        std::uint64_t rest = 0;
        std::int32_t shortMicros = 0;
        std::int32_t longMicros = 0;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };
    // The wheel: slot i holds the waits due in the millisecond k with
    // k % WheelSlots == i, for k from the cursor's millisecond on, fewer than
    // WheelSlots ahead of it.
    static constexpr std::size_t WheelSlots = 1024;
    static constexpr Micros SlotMicros = 1000;
    static Micros SlotOf(Micros due) {
        return due >= 0 ? due / SlotMicros : -((-due + SlotMicros - 1) / SlotMicros);
    }
    static std::size_t SlotIndex(Micros slot) {
        return static_cast<std::size_t>(slot) & (WheelSlots - 1);
    }
    std::vector<Entry>& Slot(Micros slot) { return _wheel[SlotIndex(slot)]; }
    // The first slot from `from` to `last` (fewer than WheelSlots apart)
    // that holds a wait, found in the map of occupied slots.
    [[nodiscard]] std::optional<Micros> NextOccupied(Micros from, Micros last) const;
    void MarkOccupied(Micros slot) {
        _occupied[SlotIndex(slot) / 64] |= std::uint64_t{1} << (SlotIndex(slot) % 64);
    }
    void MarkEmpty(Micros slot) {
        _occupied[SlotIndex(slot) / 64] &= ~(std::uint64_t{1} << (SlotIndex(slot) % 64));
    }

    void Schedule(detail::RoutineState& state, const detail::RoutinePromise::Await& wait);
    // A due wait of a series with waits left: the next one starts now.
    // False for any other wait.
    bool MoveOn(Entry& entry);
    // The queued wait of a routine in the wheel, or null (a series' entry
    // is looked for in every slot: it has moved on from its first one).
    const Entry* FindInWheel(const detail::RoutineState& state) const;
    std::uint64_t NextOrder() { return ++_order; }
    // Runs one step; destroys the routine when it ended or was stopped.
    void Resume(const std::shared_ptr<detail::RoutineState>& state);
    // Stops a routine: at once when suspended, after its step when running.
    void Stop(const std::shared_ptr<detail::RoutineState>& state);
    void Finish(const std::shared_ptr<detail::RoutineState>& state);
    void Push(Entry entry);
    // Takes the heap's earliest wait out (Taken says whether it still stood).
    Entry Pop();
    // A wait leaves the queue: its routine no longer waits on it (or, if it
    // ended, the wait is no longer counted as stale). True when the wait
    // still stood for its routine.
    bool Taken(const Entry& entry);
    // Whether a queued wait still stands for its routine.
    static bool Stands(const Entry& entry);
    // Moves the wheel's waits due by now into `due` and brings the cursor to now.
    void TakeDueFromWheel(std::vector<Entry>& due);
    // Queues the series' waits that moved on in this frame again.
    void PutBackMovedOn();
    // An emptied slot's storage goes to the spares (or is freed when they
    // are full); a slot that fills takes a spare first.
    void ReleaseSlot(std::vector<Entry>& entries);
    void FillFromSpare(std::vector<Entry>& entries);
    // The earliest wait in the wheel (all of them stand: see DropFromWheel).
    std::optional<Micros> WheelNextDue();
    // Takes the queued wait of a routine that ends out of the wheel, so that
    // every wait the wheel holds stands; false when its wait is in the heap.
    bool DropFromWheel(const detail::RoutineState& state);
    // Drops the waits of stopped routines once they are most of the queue.
    void SweepStopped();

    // A min-heap by due time (Later), kept with std::push_heap/pop_heap so
    // that stopped routines' waits can be swept out. A routine stopped while
    // it waits (a turn clock stopped by the drop, say) leaves its wait in
    // the queue, and the wait keeps the routine's record allocated; without
    // the sweep they would pile up for as long as the waits were.
    std::vector<Entry> _waiting;
    // Near waits; sized on the first one. Every wait in it stands: a
    // routine that ends while its wait is here takes the wait out.
    std::vector<std::vector<Entry>> _wheel;
    std::size_t _wheelCount = 0;
    // Bit i: slot i holds a wait. The wheel's walks (the due waits, the
    // earliest one, a series' entry) go from one occupied slot to the next
    // instead of looking into every empty one: a quiet wheel holds a few
    // dozen waits in its 1,024 slots.
    std::array<std::uint64_t, WheelSlots / 64> _occupied{};
    // The storage of emptied slots, handed to the next slot that fills. A
    // slot that kept its own would keep its largest burst: waits started in
    // one step with one delay share a slot (a server's falls: tens of them),
    // so every slot held a burst's room although a tenth of them hold waits
    // at a time (about 4 kB a game at 1,000 games). With the spares the
    // wheel's memory follows the waits in flight, without allocating again.
    std::vector<std::vector<Entry>> _spareSlots;
    // The wheel holds nothing due before the cursor's millisecond, and no
    // slot from there to `_wheelScan` holds a wait.
    Micros _cursorSlot = 0;
    Micros _wheelScan = 0;
    // The waits due in a frame, in the order they resume.
    std::vector<Entry> _dueScratch;
    // Series' waits that moved on in a frame, put back once it is taken.
    std::vector<Entry> _movedOn;
    std::size_t _stopped = 0;  // waits in the heap whose routine has ended
    Micros _now = 0;
    std::uint64_t _frame = 0;
    std::uint64_t _order = 0;
    std::size_t _live = 0;
};

// Owns the routines of one object. Declare it as a member of the component
// whose routines it runs: when the component goes, so do they.
class RoutineHost {
public:
    explicit RoutineHost(Scheduler& scheduler) : _scheduler(&scheduler) {}
    // Uses the scheduler of the current world.
    RoutineHost();
    RoutineHost(const RoutineHost&) = delete;
    RoutineHost& operator=(const RoutineHost&) = delete;
    ~RoutineHost();

    // Runs the routine's first step now and keeps the rest for the scheduler.
    RoutineHandle Start(Routine routine);
    void StopAll();
    [[nodiscard]] std::size_t RunningCount() const { return _routines.size(); }

private:
    friend class Scheduler;
    friend class RoutineHandle;
    void Forget(detail::RoutineState* state);

    Scheduler* _scheduler;
    std::vector<std::shared_ptr<detail::RoutineState>> _routines;
};

}  // namespace engine
