// Threads, Sleep and GetTickCount on the device clock, critical sections.
#include "platform/internal.h"
#include "platform/object.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace mowra::platform {
namespace {

// Shared by the running thread and its handle object, so it lasts until both have let go.
// `changed` serves two waits: the new thread waiting for its suspend count to reach 0, and
// WaitForSingleObject waiting for `finished`.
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

// Ids start at 1, which leaves 0 in `currentThreadId` to mean that the thread has none yet.
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;

// Device threads never take the desktop's close signals: one thread of the
// program waits for them (main.cpp). Blocked while a thread is made, so it
// starts with them blocked, even one made before main().
class CloseSignalsBlocked {
public:
    CloseSignalsBlocked() {
        const sigset_t closing = CloseSignals();
        pthread_sigmask(SIG_BLOCK, &closing, &previous_);
    }
    // Puts back the mask saved at construction rather than unblocking, so signals the creating
    // thread had already blocked stay blocked.
    ~CloseSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

sigset_t CloseSignals() {
    sigset_t closing;
    sigemptyset(&closing);
    sigaddset(&closing, SIGINT);
    sigaddset(&closing, SIGTERM);
    return closing;
}

}  // namespace mowra::platform

using namespace mowra::platform;

void mowra::device::SetTickCount(DWORD tick) { SetDeviceTick(tick); }

// Differences taken in DWORD arithmetic stay right across one wrap: from 4294967290 to 5 gives 11.
DWORD GetTickCount() { return static_cast<DWORD>(DeviceTick()); }  // wraps at 2^32

void Sleep(DWORD milliseconds) { SleepDevice(milliseconds); }

DWORD GetCurrentThreadId() {
    // Threads not made by CreateThread, such as the main one, draw their id here on first call;
    // CreateThread's own threads have theirs set before `start` runs.
    if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1);
    return currentThreadId;
}

// The thread is started at once even with CREATE_SUSPENDED; it then waits inside the lambda,
// before `start`, until ResumeThread brings the count to 0. The id is drawn here so that it can be
// returned without waiting for the thread.
HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    DWORD* threadId) {
    if (start == nullptr) return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    state->id = nextThreadId.fetch_add(1);
    try {
        // Called before the thread exists, so its WorkerThreadEnded can't come first. If
        // std::thread throws, the catch below makes the matching call instead.
        WorkerThreadStarted();
        // A new thread inherits its creator's signal mask, so this has to be in place before
        // std::thread is constructed. The old mask returns at the end of the try block, also when
        // it throws.
        const CloseSignalsBlocked blocked;
        // `state` is captured by value: the detached thread keeps it alive after its handle is
        // closed.
        std::thread([state, start, parameter] {
            MarkWorkerThread();
            currentThreadId = state->id;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->suspendCount == 0; });
            }
            const DWORD code = start(parameter);
            {
                std::lock_guard lock(state->mutex);
                // The code is stored together with `finished` under the lock, so a waiter that
                // sees the thread finished also reads its final code.
                state->exitCode = code;
                state->finished = true;
            }
            state->changed.notify_all();
            WorkerThreadEnded();
        }).detach();
    } catch (const std::system_error&) {
        WorkerThreadEnded();
        return nullptr;
    }
    if (threadId != nullptr) *threadId = state->id;
    return AddHandle(std::make_shared<ThreadObject>(state));
}

DWORD ResumeThread(HANDLE thread) {
    auto object = FindAs<ThreadObject>(thread);
    if (!object) return static_cast<DWORD>(-1);
    ThreadState& s = *object->state;
    DWORD previous;
    {
        std::lock_guard lock(s.mutex);
        previous = s.suspendCount;
        if (s.suspendCount > 0) --s.suspendCount;
    }
    // Only the step from 1 to 0 releases the thread. For one created suspended, the first call
    // returns 1 and lets it run; a second returns 0 and changes nothing.
    if (previous == 1) s.changed.notify_all();
    return previous;
}

BOOL CloseHandle(HANDLE object) {
    // Closing a thread handle leaves the thread running; it owns its state too.
    auto found = FindHandle(object);
    if (!found || found->kind != ObjectKind::Thread) return FALSE;
    return RemoveHandle(object) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    // This reference keeps the state alive during the wait, even if another thread closes the
    // handle meanwhile.
    auto thread = FindAs<ThreadObject>(object);
    if (!thread) return WAIT_FAILED;
    ThreadState& s = *thread->state;
    std::unique_lock lock(s.mutex);
    auto done = [&] { return s.finished; };
    if (milliseconds == INFINITE) {
        s.changed.wait(lock, done);
        return WAIT_OBJECT_0;
    }
    // The predicate is checked again on timeout, so a thread that finished just then still counts
    // as signalled.
    return s.changed.wait_for(lock, RealDuration(milliseconds), done) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto object = FindAs<ThreadObject>(thread);
    if (!object || exitCode == nullptr) return FALSE;
    std::lock_guard lock(object->state->mutex);
    *exitCode = object->state->finished ? object->state->exitCode : STILL_ACTIVE;
    return TRUE;
}

// ------------------------------------------------------------ critical sections
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage),
              "CRITICAL_SECTION storage too small for the lock");
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION alignment too small");

// The lock lives inside the caller's raw storage, so a section has to be initialized before it is
// entered, left or deleted. std::launder is needed to reach an object created in that storage
// through a pointer to the storage.
static std::recursive_mutex& LockIn(CRITICAL_SECTION* section) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

void InitializeCriticalSection(CRITICAL_SECTION* section) { new (section->storage) std::recursive_mutex(); }
// Ends the lock's life but frees no memory, which belongs to the caller; no thread may still hold
// the lock.
void DeleteCriticalSection(CRITICAL_SECTION* section) { LockIn(section).~recursive_mutex(); }
// The owning thread may enter again without blocking, and has to leave once for each entry.
void EnterCriticalSection(CRITICAL_SECTION* section) { LockIn(section).lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { LockIn(section).unlock(); }
