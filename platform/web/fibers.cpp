// The program's threads in a web page without shared memory: each thread is
// a cooperative fiber (Emscripten's fibers over Asyncify) on the page's one
// thread, so the game runs on any page, isolated or not. The link wraps the
// threading calls of the C and C++ libraries (web/CMakeLists.txt: --wrap), so
// std::thread, std::mutex, std::condition_variable and sleeping work as
// they do with threads: a thread that must wait gives the page's thread to
// the next one that can run; when none can, the page sleeps until the
// earliest time-out or until the page wakes one (input, a socket, a frame).
//
// Locks are real: a fiber that finds a lock taken waits for it, so code that
// holds a lock across a wait stays correct. Switching happens only inside
// these calls, so the program's own atomics and lock-free hand-overs see the
// same orderings as with threads.
#include "platform/web/fibers.h"

#include <emscripten.h>
#include <emscripten/fiber.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Sizes of a fiber's own C stack (the desktop's threads get 8 MiB) and of
// the Asyncify stack that holds its wasm locals while it is switched out.
constexpr std::size_t kStackBytes = 4u << 20;
constexpr std::size_t kAsyncifyBytes = 256u << 10;
// The page gets its thread back at least this often (ms), for input and painting.
constexpr double kSliceMs = 40;

enum class State { Runnable, Waiting, Finished };

struct Fiber {
    emscripten_fiber_t context;
    int id = 0;
    void* (*start)(void*) = nullptr;
    void* argument = nullptr;
    void* result = nullptr;
    State state = State::Runnable;
    bool detached = false;
    // What it waits for: a condition (signal), a lock (unlock), a thread's end,
    // and/or a time (deadline, in emscripten_get_now() ms; < 0: none).
    const void* waitingFor = nullptr;
    double deadline = -1;
    bool timedOut = false;
    std::uint64_t waitOrder = 0;  // signals wake the longest waiting first
    std::vector<std::uint8_t> stack;
    std::vector<std::uint8_t> asyncifyStack;
};

struct Scheduler {
    emscripten_fiber_t mainContext;
    std::vector<std::uint8_t> mainAsyncifyStack = std::vector<std::uint8_t>(64u << 10);
    bool mainContextReady = false;
    std::vector<Fiber*> fibers;  // every fiber not yet reaped
    Fiber* current = nullptr;    // null on the page's own context
    int nextId = 2;              // 1 is the page's own context
    std::size_t nextToRun = 0;
    std::uint64_t waits = 0;
    double sliceStart = 0;
};

Scheduler& TheScheduler() {
    static Scheduler* s = new Scheduler;
    return *s;
}

int CurrentId() { return TheScheduler().current ? TheScheduler().current->id : 1; }

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "mowra: cooperative threads: %s\n", what);
    std::abort();
}

// The page's idle wait: gives the page's thread to the browser for `ms`
// (forever when < 0), or until Module.mowraWakeScheduler() is called.
// Waking rewinds the program, which must start from an empty JS stack: the
// wake-up is queued, never run inside the caller.
// clang-format off
EM_JS(void, mowra_scheduler_idle, (double ms), {
    Asyncify.handleSleep(function (wakeUp) {
        var done = false;
        var timer = 0;
        function wake() {
            if (done) return;
            done = true;
            if (timer) clearTimeout(timer);
            Module.mowraWakeScheduler = null;
            try {
                wakeUp();
            } catch (e) {
                // The program's exit() ends its stack with an exception.
                if (!(e instanceof ExitStatus) && e !== 'unwind') throw e;
            }
        }
        Module.mowraWakeScheduler = function () { Promise.resolve().then(wake); };
        if (ms === 0) {
            var channel = new MessageChannel();  // no 4 ms clamp as with setTimeout(0)
            channel.port1.onmessage = wake;
            channel.port2.postMessage(0);
        } else if (ms > 0) {
            timer = setTimeout(wake, ms);
        }
    });
});
// clang-format on

// clang-format off
EM_JS(void, mowra_scheduler_wake, (), {
    if (Module.mowraWakeScheduler) Module.mowraWakeScheduler();
});
// clang-format on

void WakeFiber(Fiber* f, bool timedOut) {
    f->state = State::Runnable;
    f->waitingFor = nullptr;
    f->deadline = -1;
    f->timedOut = timedOut;
    // Woken from a page callback: the scheduler may be asleep.
    if (TheScheduler().current == nullptr) mowra_scheduler_wake();
}

// Parks the current fiber until woken by WakeWaiters(what) or, with a
// deadline, until then; true when the deadline ended the wait.
bool Park(const void* what, double deadline) {
    Scheduler& s = TheScheduler();
    Fiber* self = s.current;
    if (self == nullptr) fatal("the page's own thread cannot wait (a lock is held by a waiting thread)");
    self->state = State::Waiting;
    self->waitingFor = what;
    self->deadline = deadline;
    self->timedOut = false;
    self->waitOrder = ++s.waits;
    emscripten_fiber_swap(&self->context, &s.mainContext);
    return self->timedOut;
}

// Wakes fibers waiting on `what`, the longest waiting first; at most `count`.
void WakeWaiters(const void* what, int count) {
    std::vector<Fiber*> waiting;
    for (Fiber* f : TheScheduler().fibers)
        if (f->state == State::Waiting && f->waitingFor == what) waiting.push_back(f);
    while (count-- > 0 && !waiting.empty()) {
        auto oldest = waiting.begin();
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if ((*it)->waitOrder < (*oldest)->waitOrder) oldest = it;
        WakeFiber(*oldest, false);
        waiting.erase(oldest);
    }
}

void FiberEntry(void* argument) {
    Fiber* self = static_cast<Fiber*>(argument);
    self->result = self->start(self->argument);
    self->state = State::Finished;
    WakeWaiters(self, 1 << 30);  // its joiner
    emscripten_fiber_swap(&self->context, &TheScheduler().mainContext);
    fatal("a finished thread was resumed");
}

double RealTimeToDeadline(const timespec* at) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const double aheadMs =
        (static_cast<double>(at->tv_sec - now.tv_sec)) * 1e3 + static_cast<double>(at->tv_nsec - now.tv_nsec) / 1e6;
    return emscripten_get_now() + (aheadMs > 0 ? aheadMs : 0);
}

// ------------------------------------------------------------------- locks
// The lock's state lives in the pthread_mutex_t itself (all zero is an
// unlocked plain lock, PTHREAD_MUTEX_INITIALIZER): its type, its owner's id
// and how often the owner took it.
int& LockType(pthread_mutex_t* m) { return m->__u.__i[0]; }
int& LockOwner(pthread_mutex_t* m) { return m->__u.__i[1]; }
int& LockCount(pthread_mutex_t* m) { return m->__u.__i[5]; }

int TakeLock(pthread_mutex_t* m, bool wait) {
    const int self = CurrentId();
    for (;;) {
        if (LockOwner(m) == 0) {
            LockOwner(m) = self;
            LockCount(m) = 1;
            return 0;
        }
        if (LockOwner(m) == self) {
            if (LockType(m) != PTHREAD_MUTEX_RECURSIVE) return wait ? EDEADLK : EBUSY;
            ++LockCount(m);
            return 0;
        }
        if (!wait) return EBUSY;
        Park(m, -1);
    }
}

int ReleaseLock(pthread_mutex_t* m) {
    if (LockOwner(m) != CurrentId()) return EPERM;
    if (--LockCount(m) > 0) return 0;
    LockOwner(m) = 0;
    WakeWaiters(m, 1);
    return 0;
}

int WaitOnCondition(pthread_cond_t* c, pthread_mutex_t* m, double deadline) {
    if (LockOwner(m) != CurrentId()) return EPERM;
    const int count = LockCount(m);
    LockCount(m) = 1;
    ReleaseLock(m);
    const bool timedOut = Park(c, deadline);
    TakeLock(m, true);
    LockCount(m) = count;
    return timedOut ? ETIMEDOUT : 0;
}

void SleepFor(double ms) {
    if (TheScheduler().current == nullptr) return;  // the page's thread never sleeps
    Park(nullptr, emscripten_get_now() + (ms > 0 ? ms : 0));
}

}  // namespace

namespace mowra::platform::web {

[[noreturn]] void RunThreads() {
    Scheduler& s = TheScheduler();
    emscripten_fiber_init_from_current_context(&s.mainContext, s.mainAsyncifyStack.data(), s.mainAsyncifyStack.size());
    s.mainContextReady = true;
    s.sliceStart = emscripten_get_now();
    for (;;) {
        const double now = emscripten_get_now();
        double earliest = -1;
        for (Fiber* f : s.fibers) {
            if (f->state != State::Waiting || f->deadline < 0) continue;
            if (f->deadline <= now) {
                WakeFiber(f, true);
            } else if (earliest < 0 || f->deadline < earliest) {
                earliest = f->deadline;
            }
        }
        Fiber* next = nullptr;
        for (std::size_t tried = 0; tried < s.fibers.size() && next == nullptr; ++tried) {
            Fiber* f = s.fibers[(s.nextToRun + tried) % s.fibers.size()];
            if (f->state == State::Runnable) {
                next = f;
                s.nextToRun = (s.nextToRun + tried + 1) % s.fibers.size();
            }
        }
        if (next == nullptr) {
            // Nothing can run: the page has its thread until a time-out or a wake-up.
            mowra_scheduler_idle(earliest < 0 ? -1 : earliest - now);
            s.sliceStart = emscripten_get_now();
            continue;
        }
        s.current = next;
        emscripten_fiber_swap(&s.mainContext, &next->context);
        s.current = nullptr;
        // Finished fibers that nobody will join are freed here, off their stacks.
        for (auto it = s.fibers.begin(); it != s.fibers.end();) {
            if ((*it)->state == State::Finished && (*it)->detached) {
                delete *it;
                it = s.fibers.erase(it);
            } else {
                ++it;
            }
        }
        if (emscripten_get_now() - s.sliceStart > kSliceMs) {
            mowra_scheduler_idle(0);
            s.sliceStart = emscripten_get_now();
        }
    }
}

}  // namespace mowra::platform::web

// ------------------------------------------- the libraries' threading calls
extern "C" {

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t*, void* (*start)(void*), void* argument) {
    Scheduler& s = TheScheduler();
    Fiber* f = new Fiber;
    f->id = s.nextId++;
    f->start = start;
    f->argument = argument;
    f->stack.resize(kStackBytes);
    f->asyncifyStack.resize(kAsyncifyBytes);
    emscripten_fiber_init(&f->context, FiberEntry, f, f->stack.data(), f->stack.size(), f->asyncifyStack.data(),
                          f->asyncifyStack.size());
    s.fibers.push_back(f);
    *thread = reinterpret_cast<pthread_t>(f);
    return 0;
}

int __wrap_pthread_join(pthread_t thread, void** result) {
    Fiber* f = reinterpret_cast<Fiber*>(thread);
    if (f == TheScheduler().current) return EDEADLK;
    while (f->state != State::Finished) Park(f, -1);
    if (result != nullptr) *result = f->result;
    f->detached = true;  // reaped by the scheduler
    return 0;
}

int __wrap_pthread_detach(pthread_t thread) {
    reinterpret_cast<Fiber*>(thread)->detached = true;
    return 0;
}

pthread_t __real_pthread_self();
pthread_t __wrap_pthread_self() {
    Fiber* f = TheScheduler().current;
    return f ? reinterpret_cast<pthread_t>(f) : __real_pthread_self();
}

int __wrap_pthread_mutexattr_init(pthread_mutexattr_t* attr) {
    attr->__attr = PTHREAD_MUTEX_NORMAL;
    return 0;
}
int __wrap_pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type) {
    attr->__attr = static_cast<unsigned>(type);
    return 0;
}
int __wrap_pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr) {
    *m = pthread_mutex_t{};
    LockType(m) = attr != nullptr ? static_cast<int>(attr->__attr) : PTHREAD_MUTEX_NORMAL;
    return 0;
}
int __wrap_pthread_mutex_destroy(pthread_mutex_t* m) { return LockOwner(m) != 0 ? EBUSY : 0; }
int __wrap_pthread_mutex_lock(pthread_mutex_t* m) { return TakeLock(m, true); }
int __wrap_pthread_mutex_trylock(pthread_mutex_t* m) { return TakeLock(m, false); }
int __wrap_pthread_mutex_unlock(pthread_mutex_t* m) { return ReleaseLock(m); }

int __wrap_pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) { return WaitOnCondition(c, m, -1); }
int __wrap_pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* at) {
    return WaitOnCondition(c, m, RealTimeToDeadline(at));
}
int __wrap_pthread_cond_signal(pthread_cond_t* c) {
    WakeWaiters(c, 1);
    return 0;
}
int __wrap_pthread_cond_broadcast(pthread_cond_t* c) {
    WakeWaiters(c, 1 << 30);
    return 0;
}

int __wrap_nanosleep(const timespec* duration, timespec* remaining) {
    if (duration == nullptr || duration->tv_nsec < 0 || duration->tv_nsec >= 1000000000) {
        errno = EINVAL;
        return -1;
    }
    SleepFor(static_cast<double>(duration->tv_sec) * 1e3 + static_cast<double>(duration->tv_nsec) / 1e6);
    if (remaining != nullptr) *remaining = timespec{};
    return 0;
}

// Lets the other runnable threads go first.
int __wrap_sched_yield() {
    Scheduler& s = TheScheduler();
    if (s.current == nullptr) return 0;
    Fiber* self = s.current;
    self->waitOrder = ++s.waits;
    emscripten_fiber_swap(&self->context, &s.mainContext);
    return 0;
}

}  // extern "C"
