#include "engine/routines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <new>

#include "engine/world.h"

namespace engine {

namespace {
// Spare storage kept for the wheel's slots: more than the slots that fill
// while others drain in a step.
constexpr std::size_t MaxSpareSlots = 64;
}  // namespace

namespace detail {

namespace {
constexpr std::size_t BlockStep = 32;
constexpr std::size_t PooledBytes = 1024;
constexpr std::size_t PooledPerSize = 1024;

// Freed blocks of one size class, linked through their first bytes.
struct FreeBlock {
    FreeBlock* next;
};
struct BlockList {
    FreeBlock* head = nullptr;
    std::size_t count = 0;
};
// Plain storage that lasts as long as its thread: a block freed while the
// thread's objects go (after the lists were let go) goes back to the heap.
struct BlockPool {
    std::array<BlockList, PooledBytes / BlockStep> lists{};
    bool closed = false;
};
thread_local constinit BlockPool tPool;

// Lets the thread's pooled blocks go when the thread ends.
struct BlockPoolCloser {
    BlockPoolCloser() = default;
    BlockPoolCloser(const BlockPoolCloser&) = delete;
    BlockPoolCloser& operator=(const BlockPoolCloser&) = delete;
    ~BlockPoolCloser() {
        tPool.closed = true;
        for (BlockList& list : tPool.lists) {
            while (FreeBlock* block = list.head) {
                list.head = block->next;
                ::operator delete(block);
            }
            list.count = 0;
        }
    }
};
thread_local BlockPoolCloser tCloser;

std::size_t ClassOf(std::size_t bytes) { return (bytes + BlockStep - 1) / BlockStep - 1; }

// The sanitizer's build takes every block from the heap, so that a block
// used after it was freed is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define BALLFALL_ROUTINE_BLOCKS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BALLFALL_ROUTINE_BLOCKS_FROM_HEAP 1
#endif
#endif
#if defined(BALLFALL_ROUTINE_BLOCKS_FROM_HEAP)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif
}  // namespace

void* AllocateRoutineBlock(std::size_t bytes) {
    if (!Pooled || bytes == 0 || bytes > PooledBytes) return ::operator new(bytes);
    BlockList& list = tPool.lists[ClassOf(bytes)];
    if (FreeBlock* block = list.head) {
        list.head = block->next;
        --list.count;
        return block;
    }
    (void)&tCloser;  // the thread's pool is let go with the thread
    // Every block of a class has the class's size, so that any may serve.
    return ::operator new((ClassOf(bytes) + 1) * BlockStep);
}

void FreeRoutineBlock(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (!Pooled || bytes == 0 || bytes > PooledBytes || tPool.closed) {
        ::operator delete(block);
        return;
    }
    BlockList& list = tPool.lists[ClassOf(bytes)];
    if (list.count >= PooledPerSize) {
        ::operator delete(block);
        return;
    }
    list.head = new (block) FreeBlock{list.head};
    ++list.count;
}

void RoutinePromise::Await::await_suspend(std::coroutine_handle<>) const noexcept {
    promise.state->scheduler->Schedule(*promise.state, *this);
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

RoutinePromise::Await RoutinePromise::await_transform(WaitSeries series) noexcept {
    // Each wait is converted as a WaitSeconds of its length would be, so that
    // the series keeps the times of the waits one by one to the microsecond.
    auto micros = [](float seconds) {
        return static_cast<std::int32_t>(std::max<Micros>(0, SecondsToMicros(seconds)));
    };
    const int count = std::clamp(series.count, 1, WaitSeries::MaxWaits);
    const std::uint64_t kinds = series.longOnes & ((std::uint64_t{1} << count) - 1);
    Await await{*this, (kinds & 1) != 0 ? micros(series.longSeconds) : micros(series.shortSeconds),
                false};
    // The waits after the first, under their marker bit.
    await.rest = (kinds | (std::uint64_t{1} << count)) >> 1;
    await.shortMicros = micros(series.shortSeconds);
    await.longMicros = micros(series.longSeconds);
    return await;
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

int RoutineHandle::WaitsLeft() const {
    auto state = _state.lock();
    return state ? state->scheduler->WaitsLeft(*this) : 0;
}

namespace {
// The queue is swept when more than half of it, and at least this many
// waits, belong to ended routines: a sweep costs the queue's length, paid
// for by the waits it drops.
constexpr std::size_t SweepAtLeast = 64;
}  // namespace

void Scheduler::Schedule(detail::RoutineState& state, const detail::RoutinePromise::Await& wait) {
    ++state.waitToken;
    state.queued = true;
    state.queuedDue = _now + wait.delay;
    state.series = wait.rest > 1;
    Push(Entry{_now + wait.delay, state.order, _frame, state.waitToken, state.self, wait.rest,
               wait.shortMicros, wait.longMicros});
}

bool Scheduler::MoveOn(Entry& entry) {
    if (entry.rest <= 1) return false;
    // As a routine resumed now would: the next wait starts at this frame.
    // Neither its record nor its frame is read (each is a cache miss).
    const bool isLong = (entry.rest & 1) != 0;
    entry.rest >>= 1;
    entry.due = _now + (isLong ? entry.longMicros : entry.shortMicros);
    entry.frame = _frame;
    return true;
}

const Scheduler::Entry* Scheduler::FindInWheel(const detail::RoutineState& state) const {
    if (_wheelCount == 0 || _wheel.empty()) return nullptr;
    auto matches = [&](const Entry& entry) {
        return entry.order == state.order && entry.token == state.waitToken;
    };
    if (!state.series) {
        const Micros slot = SlotOf(state.queuedDue);
        // A far wait stays in the heap even once it comes near.
        if (slot < _cursorSlot || slot - _cursorSlot >= static_cast<Micros>(WheelSlots))
            return nullptr;
        const std::vector<Entry>& entries =
            _wheel[static_cast<std::size_t>(slot) & (WheelSlots - 1)];
        auto it = std::find_if(entries.begin(), entries.end(), matches);
        return it != entries.end() ? &*it : nullptr;
    }
    for (std::size_t word = 0; word < _occupied.size(); ++word) {
        for (std::uint64_t bits = _occupied[word]; bits != 0; bits &= bits - 1) {
            const std::vector<Entry>& entries =
                _wheel[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
            auto it = std::find_if(entries.begin(), entries.end(), matches);
            if (it != entries.end()) return &*it;
        }
    }
    return nullptr;
}

std::optional<Micros> Scheduler::NextOccupied(Micros from, Micros last) const {
    while (from <= last) {
        const std::size_t index = SlotIndex(from);
        const std::uint64_t bits = _occupied[index / 64] >> (index % 64);
        if (bits != 0) {
            const Micros found = from + std::countr_zero(bits);
            if (found > last) return std::nullopt;
            return found;
        }
        from += static_cast<Micros>(64 - index % 64);
    }
    return std::nullopt;
}

int Scheduler::WaitsLeft(const RoutineHandle& handle) const {
    const auto state = handle._state.lock();
    if (!state || state->stopped || !state->queued) return 0;
    auto left = [](const Entry& entry) { return entry.rest == 0 ? 1 : std::bit_width(entry.rest); };
    if (const Entry* entry = FindInWheel(*state)) return left(*entry);
    for (const Entry& entry : _waiting) {
        if (entry.order == state->order && entry.token == state->waitToken) return left(entry);
    }
    return 0;
}

void Scheduler::Push(Entry entry) {
    const Micros slot = SlotOf(entry.due);
    if (slot >= _cursorSlot && slot - _cursorSlot < static_cast<Micros>(WheelSlots)) {
        if (_wheel.empty()) {
            _wheel.resize(WheelSlots);
            _spareSlots.reserve(MaxSpareSlots);
        }
        std::vector<Entry>& entries = Slot(slot);
        if (entries.capacity() == 0) FillFromSpare(entries);
        entries.push_back(std::move(entry));
        MarkOccupied(slot);
        ++_wheelCount;
        _wheelScan = std::min(_wheelScan, slot);
        return;
    }
    _waiting.push_back(std::move(entry));
    std::push_heap(_waiting.begin(), _waiting.end(), Later{});
}

bool Scheduler::Stands(const Entry& entry) {
    auto state = entry.state.lock();
    return state && !state->stopped && state->waitToken == entry.token;
}

bool Scheduler::Taken(const Entry& entry) {
    auto state = entry.state.lock();
    if (!state || state->stopped) {
        if (_stopped > 0) --_stopped;
        return false;
    }
    if (state->waitToken != entry.token) return false;
    state->queued = false;
    return true;
}

Scheduler::Entry Scheduler::Pop() {
    std::pop_heap(_waiting.begin(), _waiting.end(), Later{});
    Entry entry = std::move(_waiting.back());
    _waiting.pop_back();
    return entry;
}

void Scheduler::TakeDueFromWheel(std::vector<Entry>& due) {
    const Micros nowSlot = SlotOf(_now);
    // Time that went back leaves the wheel as it is.
    if (nowSlot < _cursorSlot) return;
    if (_wheelCount > 0) {
        const Micros last = std::min(nowSlot, _cursorSlot + static_cast<Micros>(WheelSlots) - 1);
        for (std::optional<Micros> at = NextOccupied(std::max(_cursorSlot, _wheelScan), last);
             at && _wheelCount > 0; at = NextOccupied(*at + 1, last)) {
            const Micros slot = *at;
            std::vector<Entry>& entries = Slot(slot);
            // Only the slot of now can hold waits that are not due yet.
            std::size_t kept = 0;
            for (Entry& entry : entries) {
                if (entry.due <= _now) {
                    --_wheelCount;
                    if (entry.frame != _frame && MoveOn(entry)) {
                        _movedOn.push_back(std::move(entry));
                    } else if (Taken(entry)) {
                        due.push_back(std::move(entry));
                    }
                } else {
                    if (&entries[kept] != &entry) entries[kept] = std::move(entry);
                    ++kept;
                }
            }
            entries.resize(kept);
            if (kept == 0) {
                MarkEmpty(slot);
                ReleaseSlot(entries);
            }
        }
    }
    _cursorSlot = nowSlot;
    _wheelScan = std::max(_wheelScan, _cursorSlot);
    PutBackMovedOn();
}

void Scheduler::PutBackMovedOn() {
    // After the cursor moved: each is due later than now.
    for (Entry& entry : _movedOn) Push(std::move(entry));
    _movedOn.clear();
}

void Scheduler::ReleaseSlot(std::vector<Entry>& entries) {
    if (entries.capacity() == 0) return;
    if (_spareSlots.size() < MaxSpareSlots) {
        _spareSlots.push_back(std::move(entries));
        _spareSlots.back().clear();
    }
    // Moved from or not, the slot holds no storage any more.
    std::vector<Entry>().swap(entries);
}

void Scheduler::FillFromSpare(std::vector<Entry>& entries) {
    if (_spareSlots.empty()) return;
    entries = std::move(_spareSlots.back());
    _spareSlots.pop_back();
}

std::size_t Scheduler::WheelRoom() const {
    std::size_t room = 0;
    for (const std::vector<Entry>& entries : _wheel) room += entries.capacity();
    for (const std::vector<Entry>& entries : _spareSlots) room += entries.capacity();
    return room;
}

std::optional<Micros> Scheduler::WheelNextDue() {
    // Only waits that stand are in the wheel, so the first slot that holds
    // any holds the earliest, and no routine's record is read to find it
    // (the server asks after every step; each record is a cache miss).
    if (_wheelCount == 0) return std::nullopt;
    const Micros last = _cursorSlot + static_cast<Micros>(WheelSlots) - 1;
    const std::optional<Micros> slot = NextOccupied(std::max(_wheelScan, _cursorSlot), last);
    if (!slot) return std::nullopt;
    // Every slot before this one is empty.
    _wheelScan = *slot;
    const std::vector<Entry>& entries = Slot(*slot);
    Micros earliest = entries.front().due;
    for (const Entry& entry : entries) earliest = std::min(earliest, entry.due);
    return earliest;
}

bool Scheduler::DropFromWheel(const detail::RoutineState& state) {
    // A routine has one queued wait, known by its start order and token.
    const Entry* found = FindInWheel(state);
    if (found == nullptr) return false;
    const Micros slot = SlotOf(found->due);
    std::vector<Entry>& entries = Slot(slot);
    entries.erase(entries.begin() + (found - entries.data()));
    --_wheelCount;
    if (entries.empty()) {
        MarkEmpty(slot);
        ReleaseSlot(entries);
    }
    return true;
}

void Scheduler::SweepStopped() {
    if (_stopped < SweepAtLeast || _stopped * 2 < QueuedWaits()) return;
    auto stale = [](const Entry& entry) { return !Stands(entry); };
    // Only the heap holds them: an ending routine takes its wait out of the
    // wheel (DropFromWheel).
    std::erase_if(_waiting, stale);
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
    if (std::exchange(state->queued, false) && !DropFromWheel(*state)) {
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
    // The waits due now, from the wheel and the heap, resume in order of due
    // time, then of start. Waits queued while they run (this frame's) are
    // left for a later frame.
    std::vector<Entry> due = std::move(_dueScratch);
    due.clear();
    TakeDueFromWheel(due);
    while (!_waiting.empty() && _waiting.front().due <= _now) {
        Entry entry = Pop();
        // Unlike the wheel, the heap may hold the waits of ended routines.
        if (entry.frame != _frame && entry.rest > 1 && Stands(entry) && MoveOn(entry)) {
            _movedOn.push_back(std::move(entry));
        } else if (Taken(entry)) {
            due.push_back(std::move(entry));
        }
    }
    PutBackMovedOn();
    if (due.size() > 1) {
        std::sort(due.begin(), due.end(),
                  [](const Entry& a, const Entry& b) { return Later{}(b, a); });
    }
    // Each due routine's coroutine frame was last touched when it suspended
    // (a fall's, a tenth of a second ago): asked for together, their cache
    // misses overlap instead of coming one resume after the other.
    if (due.size() > 1) {
        for (const Entry& entry : due) {
            if (auto state = entry.state.lock()) __builtin_prefetch(state->coroutine.address());
        }
    }
    std::vector<Entry> carried;
    for (Entry& entry : due) {
        // An earlier one of this frame may have stopped it.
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
        // One that a later one of this frame stopped has nothing to wait for
        // (and the wheel holds only waits that stand).
        auto state = entry.state.lock();
        if (!state || state->stopped) continue;
        state->queued = true;
        Push(std::move(entry));
    }
    due.clear();
    _dueScratch = std::move(due);
}

std::optional<Micros> Scheduler::NextDue() {
    std::optional<Micros> earliest;
    while (!_waiting.empty()) {
        const Entry& top = _waiting.front();
        if (Stands(top)) {
            earliest = top.due;
            break;
        }
        (void)Taken(Pop());
    }
    if (const std::optional<Micros> near = WheelNextDue(); near && (!earliest || *near < *earliest))
        earliest = near;
    return earliest;
}

RoutineHost::RoutineHost() : _scheduler(&World::Current().Routines()) {}

RoutineHost::~RoutineHost() { StopAll(); }

RoutineHandle RoutineHost::Start(Routine routine) {
    detail::RoutineCoroutine coroutine = routine.Release();
    if (!coroutine) return {};
    auto state = std::allocate_shared<detail::RoutineState>(
        detail::RoutineBlockAllocator<detail::RoutineState>{});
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
