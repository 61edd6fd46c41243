// Threads, the device clock and critical sections.
#include "platform/internal.h"
#include "platform/object.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace mowra::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct DeviceClock {
    std::mutex mutex;
    bool started = false;
    Clock::time_point origin;
    std::uint64_t baseTick = 0;  // device ms at origin
    double speed = 1.0;
};

DeviceClock& deviceClock() {
    static DeviceClock* c = new DeviceClock;
    return *c;
}

// Callers hold the clock's mutex.
void startIfNeeded(DeviceClock& c) {
    if (c.started) return;
    c.started = true;
    c.origin = Clock::now();
    c.baseTick = 0;
    c.speed = device::settings().speed;
}

std::uint64_t deviceMsNow(DeviceClock& c) {
    const double elapsedNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - c.origin).count());
    return c.baseTick + static_cast<std::uint64_t>(elapsedNs * c.speed / 1e6);
}

struct ThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    DWORD suspendCount = 0;  // guarded by mutex
    bool finished = false;   // guarded by mutex
    DWORD exitCode = STILL_ACTIVE;
    DWORD id = 0;
};

struct ThreadObject : PlatformObject {
    static constexpr ObjectKind kKind = ObjectKind::Thread;
    explicit ThreadObject(std::shared_ptr<ThreadState> s) : PlatformObject(kKind), state(std::move(s)) {}
    std::shared_ptr<ThreadState> state;
};

std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;

}  // namespace

void resetClock(double speed, DWORD startTick) {
    DeviceClock& c = deviceClock();
    std::lock_guard lock(c.mutex);
    c.started = true;
    c.origin = Clock::now();
    c.baseTick = startTick;
    c.speed = speed;
}

std::chrono::nanoseconds realDuration(DWORD deviceMs) {
    DeviceClock& c = deviceClock();
    double speed;
    {
        std::lock_guard lock(c.mutex);
        startIfNeeded(c);
        speed = c.speed;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(deviceMs * 1e6 / speed));
}

}  // namespace mowra::platform

using namespace mowra::platform;

void mowra::device::setTickCount(DWORD tick) {
    DeviceClock& c = deviceClock();
    std::lock_guard lock(c.mutex);
    startIfNeeded(c);
    c.origin = Clock::now();
    c.baseTick = tick;
}

DWORD GetTickCount() {
    DeviceClock& c = deviceClock();
    std::lock_guard lock(c.mutex);
    startIfNeeded(c);
    return static_cast<DWORD>(deviceMsNow(c));  // wraps at 2^32
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(realDuration(milliseconds));
}

DWORD GetCurrentThreadId() {
    if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1);
    return currentThreadId;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    DWORD* threadId) {
    if (start == nullptr) return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    state->id = nextThreadId.fetch_add(1);
    try {
        std::thread([state, start, parameter] {
            currentThreadId = state->id;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->suspendCount == 0; });
            }
            const DWORD code = start(parameter);
            {
                std::lock_guard lock(state->mutex);
                state->exitCode = code;
                state->finished = true;
            }
            state->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (threadId != nullptr) *threadId = state->id;
    return addHandle(std::make_shared<ThreadObject>(state));
}

DWORD ResumeThread(HANDLE thread) {
    auto object = findAs<ThreadObject>(thread);
    if (!object) return static_cast<DWORD>(-1);
    ThreadState& s = *object->state;
    DWORD previous;
    {
        std::lock_guard lock(s.mutex);
        previous = s.suspendCount;
        if (s.suspendCount > 0) --s.suspendCount;
    }
    if (previous == 1) s.changed.notify_all();
    return previous;
}

BOOL CloseHandle(HANDLE object) {
    // Closing a thread handle leaves the thread running; it owns its state too.
    auto found = findHandle(object);
    if (!found || found->kind != ObjectKind::Thread) return FALSE;
    return removeHandle(object) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    auto thread = findAs<ThreadObject>(object);
    if (!thread) return WAIT_FAILED;
    ThreadState& s = *thread->state;
    std::unique_lock lock(s.mutex);
    auto done = [&] { return s.finished; };
    if (milliseconds == INFINITE) {
        s.changed.wait(lock, done);
        return WAIT_OBJECT_0;
    }
    return s.changed.wait_for(lock, realDuration(milliseconds), done) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto object = findAs<ThreadObject>(thread);
    if (!object || exitCode == nullptr) return FALSE;
    std::lock_guard lock(object->state->mutex);
    *exitCode = object->state->finished ? object->state->exitCode : STILL_ACTIVE;
    return TRUE;
}

// ------------------------------------------------------------ critical sections
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage),
              "CRITICAL_SECTION storage too small for the lock");
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION alignment too small");

static std::recursive_mutex& lockIn(CRITICAL_SECTION* section) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

void InitializeCriticalSection(CRITICAL_SECTION* section) { new (section->storage) std::recursive_mutex(); }
void DeleteCriticalSection(CRITICAL_SECTION* section) { lockIn(section).~recursive_mutex(); }
void EnterCriticalSection(CRITICAL_SECTION* section) { lockIn(section).lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { lockIn(section).unlock(); }
