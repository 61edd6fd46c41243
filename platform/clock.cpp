// The device clock, real or lockstep, and the waits on it (see clock.h).
#include "platform/clock.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace mowra::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A lockstep phase that has not settled after this much real time is given
// up with a warning: the run goes on instead of hanging.
constexpr auto kSettleGuard = std::chrono::seconds(10);

enum class ScriptState { None, Running, Waiting, Done };

struct TimeState {
    std::mutex mutex;
    std::condition_variable changed;  // any change below

    double speed = 1.0;
    DWORD frameMs = 30;
    bool lockstep = false;

    // Real time: tick = base + (now - origin) x speed.
    // Lockstep: tick = base, plus (now - freeSince) x speed while free-running.
    std::uint64_t base = 0;
    Clock::time_point origin = Clock::now();
    bool freeRunning = false;
    Clock::time_point freeSince;

    // Threads made by CreateThread that are not asleep on the clock. Kept
    // across device resets: the threads outlive them.
    int activeWorkers = 0;

    std::thread::id windowThread;
    bool windowWaiting = false;  // in GetMessageW or asleep on the clock
    bool windowInClockWait = false;
    bool windowIdleWait = false;  // that sleep follows a drained queue
    std::uint64_t windowWaitTarget = 0;
    bool windowDrained = false;   // its last queue look-up found nothing
    std::uint64_t taken = 0;      // last message sequence it removed
    std::uint64_t handled = 0;    // `taken` at its last return to waiting
    std::uint64_t lastInput = 0;  // last device input posted

    ScriptState script = ScriptState::None;
    std::uint64_t scriptTarget = 0;
    std::uint64_t scriptTick = 0;  // the script may act up to here
    bool scriptPhase = false;      // phase 1 of a lockstep present

    bool presented = false;
    Clock::time_point lastPresent;
    bool warned = false;
    std::uint64_t generation = 0;  // counts device resets
};

TimeState& TheTimeState() {
    static TimeState* t = new TimeState;
    return *t;
}

thread_local bool workerThread = false;

std::int64_t NanosOf(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

std::chrono::nanoseconds RealFor(const TimeState& t, std::uint64_t deviceMs) {
    // Capped at about 30 years, far beyond any wait, so the count never overflows.
    const double ns = static_cast<double>(deviceMs) * 1e6 / t.speed;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns < 1e18 ? ns : 1e18));
}

// Callers hold the mutex in all of these.
std::uint64_t TickAt(const TimeState& t, Clock::time_point now) {
    if (t.lockstep && !t.freeRunning) return t.base;
    const Clock::time_point since = t.lockstep ? t.freeSince : t.origin;
    const double elapsedMs = static_cast<double>(NanosOf(now - since)) * t.speed / 1e6;
    return t.base + static_cast<std::uint64_t>(elapsedMs > 0 ? elapsedMs : 0);
}

// When the clock will read `target`, or nothing while it stands still.
std::optional<Clock::time_point> RealTimeOf(const TimeState& t, std::uint64_t target) {
    if ((t.lockstep && !t.freeRunning) || target == UINT64_MAX) return std::nullopt;
    const Clock::time_point since = t.lockstep ? t.freeSince : t.origin;
    const std::uint64_t ahead = target > t.base ? target - t.base : 0;
    // A nanosecond late rather than early: the tick must have arrived.
    return since + RealFor(t, ahead) + std::chrono::nanoseconds(1);
}

// The clock runs on real time while no thread can present a frame.
void UpdateFreeRun(TimeState& t) {
    const bool windowIdle = t.windowThread != std::thread::id{} && t.windowWaiting;
    const bool run = t.lockstep && t.activeWorkers == 0 && windowIdle;
    if (run == t.freeRunning) return;
    const auto now = Clock::now();
    if (run) {
        t.freeSince = now;
    } else {
        t.base = TickAt(t, now);
    }
    t.freeRunning = run;
    t.changed.notify_all();
}

// Waits until the clock reads `target` or `stop()` holds.
template <class Stop>
void WaitForTick(TimeState& t, std::unique_lock<std::mutex>& lock, std::uint64_t target, Stop stop) {
    for (;;) {
        if (TickAt(t, Clock::now()) >= target || stop()) return;
        if (auto when = RealTimeOf(t, target)) {
            t.changed.wait_until(lock, *when);
        } else {
            t.changed.wait(lock);
        }
    }
}

// Waits until `settled()` holds; after kSettleGuard of real time warns once
// and gives up, naming `what` did not settle.
template <class Settled>
void WaitToSettle(TimeState& t, std::unique_lock<std::mutex>& lock, const char* what, Settled settled) {
    const auto guard = Clock::now() + kSettleGuard;
    while (!settled()) {
        if (t.changed.wait_until(lock, guard) == std::cv_status::timeout && !settled()) {
            if (!t.warned) {
                std::fprintf(
                    stderr, "%s: lockstep clock: %s did not settle within %lld s; going on\n",
                    program_invocation_short_name, what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSettleGuard).count()));
                t.warned = true;
            }
            return;
        }
    }
}

void MarkHandled(TimeState& t) {
    t.handled = t.taken;
    t.changed.notify_all();
}

}  // namespace

void ResetClock(const device::Settings& settings, DWORD startTick) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    t.speed = settings.speed;
    t.frameMs = static_cast<DWORD>(settings.frameMs > 0 ? settings.frameMs : 0);
    t.lockstep = settings.lockstep;
    t.base = startTick;
    t.origin = Clock::now();
    t.freeRunning = false;
    t.windowThread = {};
    t.windowWaiting = t.windowInClockWait = t.windowIdleWait = t.windowDrained = false;
    t.taken = t.handled = t.lastInput = 0;
    t.script = ScriptState::None;
    t.scriptTick = startTick;
    t.scriptPhase = false;
    t.presented = false;
    t.warned = false;
    ++t.generation;
    t.changed.notify_all();
}

std::uint64_t DeviceTick() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    return TickAt(t, Clock::now());
}

void SetDeviceTick(std::uint64_t tick) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    t.base = tick;
    t.origin = t.freeSince = Clock::now();
    if (t.scriptTick < tick || !t.lockstep) t.scriptTick = tick;
    t.changed.notify_all();
}

std::chrono::nanoseconds RealDuration(DWORD ms) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    return RealFor(t, ms);
}

bool LockstepClock() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    return t.lockstep;
}

void LeaveLockstep() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (!t.lockstep) return;
    const auto now = Clock::now();
    t.base = TickAt(t, now);
    t.origin = now;
    t.lockstep = false;
    t.freeRunning = false;
    t.changed.notify_all();
}

void SleepDevice(DWORD ms) {
    TimeState& t = TheTimeState();
    std::unique_lock lock(t.mutex);
    const bool window = std::this_thread::get_id() == t.windowThread;
    const bool idle = window && t.windowDrained;
    if (idle) MarkHandled(t);
    if (!t.lockstep) {
        if (ms == 0) {
            lock.unlock();
            std::this_thread::yield();
            return;
        }
        if (ms == INFINITE) {
            for (;;) t.changed.wait(lock);
        }
        const auto until = Clock::now() + RealFor(t, ms);
        while (Clock::now() < until) t.changed.wait_until(lock, until);
        return;
    }

    // Lockstep: asleep on the frame clock. The window thread's sleep after a
    // drained queue ends early when new input waits for it, so input that
    // falls due in a frame is taken in that frame.
    const std::uint64_t target = ms == INFINITE ? UINT64_MAX : TickAt(t, Clock::now()) + ms;
    if (workerThread) --t.activeWorkers;
    if (window) {
        t.windowWaiting = t.windowInClockWait = true;
        t.windowIdleWait = idle;
        t.windowWaitTarget = target;
    }
    UpdateFreeRun(t);
    t.changed.notify_all();
    WaitForTick(t, lock, target, [&] { return idle && t.lockstep && t.lastInput > t.handled && !t.scriptPhase; });
    if (workerThread) ++t.activeWorkers;
    if (window) t.windowWaiting = t.windowInClockWait = t.windowIdleWait = false;
    UpdateFreeRun(t);
    t.changed.notify_all();
}

// ---------------------------------------------------------------- workers
void WorkerThreadStarted() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    ++t.activeWorkers;
    UpdateFreeRun(t);
}

void WorkerThreadEnded() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    --t.activeWorkers;
    UpdateFreeRun(t);
    t.changed.notify_all();
}

void MarkWorkerThread() { workerThread = true; }

// ----------------------------------------------------------- window thread
void SetWindowThread(std::thread::id thread) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    t.windowThread = thread;
    t.windowWaiting = false;
    UpdateFreeRun(t);
}

bool OnWindowThread() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    return std::this_thread::get_id() == t.windowThread;
}

void WindowThreadTook(std::uint64_t sequence) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (std::this_thread::get_id() != t.windowThread) return;
    if (sequence > t.taken) t.taken = sequence;
    t.windowDrained = false;
}

void WindowThreadFoundNothing() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (std::this_thread::get_id() == t.windowThread) t.windowDrained = true;
}

void WindowThreadAtMessageLoop() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (std::this_thread::get_id() == t.windowThread) MarkHandled(t);
}

void WindowThreadWaitsForMessages(bool waiting) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (std::this_thread::get_id() != t.windowThread) return;
    t.windowWaiting = waiting;
    UpdateFreeRun(t);
}

std::uint64_t HandledSequence() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    return t.handled;
}

void DeviceInputPosted(std::uint64_t sequence) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (sequence > t.lastInput) t.lastInput = sequence;
    t.changed.notify_all();
}

// -------------------------------------------------------------- presenting
void WaitForRefresh() {
    TimeState& t = TheTimeState();
    std::unique_lock lock(t.mutex);
    if (t.lockstep || t.frameMs == 0) return;
    if (t.presented) {
        const auto next = t.lastPresent + RealFor(t, t.frameMs);
        while (Clock::now() < next) t.changed.wait_until(lock, next);
    }
    t.presented = true;
    t.lastPresent = Clock::now();
}

void AdvanceFrame() {
    TimeState& t = TheTimeState();
    std::unique_lock lock(t.mutex);
    if (!t.lockstep) return;
    const auto now = Clock::now();
    const std::uint64_t next = TickAt(t, now) + (t.frameMs > 0 ? t.frameMs : 1);

    // 1. The script acts on everything due by the new time, then parks.
    t.scriptTick = next;
    t.scriptPhase = true;
    t.changed.notify_all();
    WaitToSettle(t, lock, "the input script", [&] {
        return t.script == ScriptState::None || t.script == ScriptState::Done ||
               (t.script == ScriptState::Waiting && t.scriptTarget > t.scriptTick) || !t.lockstep;
    });
    t.scriptPhase = false;
    if (!t.lockstep) return;

    // 2. The clock moves on.
    t.base = next;
    if (t.freeRunning) t.freeSince = Clock::now();
    t.changed.notify_all();

    // 3. The window thread takes and samples what was posted, unless it is
    // the one presenting, or it is held mid-tick by its own pacing until a
    // later frame (then that input is taken there).
    if (std::this_thread::get_id() == t.windowThread) return;
    WaitToSettle(t, lock, "the message loop", [&] {
        const bool heldMidTick =
            t.windowInClockWait && !t.windowIdleWait && TickAt(t, Clock::now()) < t.windowWaitTarget;
        return t.windowThread == std::thread::id{} || t.handled >= t.lastInput || heldMidTick || !t.lockstep;
    });
}

// ------------------------------------------------------------ input script
ScriptRun ScriptStarted() {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    t.script = ScriptState::Running;
    t.changed.notify_all();
    return ScriptRun{TickAt(t, Clock::now()), t.generation};
}

bool ScriptWaitUntil(const ScriptRun& run, std::uint64_t tick) {
    TimeState& t = TheTimeState();
    std::unique_lock lock(t.mutex);
    if (run.generation != t.generation) return false;
    t.script = ScriptState::Waiting;
    t.scriptTarget = tick;
    t.changed.notify_all();
    for (;;) {
        if (run.generation != t.generation) return false;
        const std::uint64_t now = TickAt(t, Clock::now());
        const std::uint64_t scriptNow = t.lockstep && t.scriptTick > now ? t.scriptTick : now;
        if (scriptNow >= tick) break;
        if (auto when = RealTimeOf(t, tick)) {
            t.changed.wait_until(lock, *when);
        } else {
            t.changed.wait(lock);
        }
    }
    t.script = ScriptState::Running;
    return true;
}

void ScriptEnded(const ScriptRun& run) {
    TimeState& t = TheTimeState();
    std::lock_guard lock(t.mutex);
    if (run.generation != t.generation) return;
    t.script = ScriptState::Done;
    t.changed.notify_all();
}

}  // namespace mowra::platform
