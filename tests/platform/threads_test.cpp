// Threads, the device clock and critical sections.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <thread>
#include "tests/support/wait_until.h"

namespace platform_test {
namespace {

using ThreadsTest = DeviceTest;

// Written by the created thread and read by the test, hence atomic. It outlives a test, so its
// user sets it to zero first.
std::atomic<int> runs{0};

// Hands its parameter back as the exit code, so the 42 given to CreateThread must come out of
// GetExitCodeThread. The cast goes through UINT_PTR because a pointer can be wider than a DWORD.
DWORD CountRun(LPVOID parameter) {
    runs.fetch_add(1);
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter));
}

TEST_F(ThreadsTest, ASuspendedThreadRunsOnlyOnceResumed) {
    runs = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, CountRun, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The wait gives a thread that was wrongly started time to show itself in runs, and shows that
    // the handle is not signalled yet.
    EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0) << "ran while suspended";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, which now runs.
    EXPECT_EQ(ResumeThread(thread), 1u);
    // The exit code is final only once the thread has ended; read earlier, it could still be
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(thread), 0u) << "resuming a running thread changes nothing";
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(CloseHandle(thread)) << "closed twice";
}

std::atomic<bool> release{false};
std::atomic<bool> finished{false};

// Stays alive until the test sets release, and sets finished last, so a true finished proves that
// the thread outlived the closing of its handle.
DWORD WaitForRelease(LPVOID) {
    while (!release) Sleep(1);
    finished = true;
    return 0;
}

TEST_F(ThreadsTest, ClosingTheHandleLeavesTheThreadRunning) {
    // Cleared before the thread exists: a release left true by an earlier run would let it end
    // before the handle is closed.
    release = false;
    finished = false;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    // The thread is still looping, so a handle that still worked would give WAIT_TIMEOUT;
    // WAIT_FAILED tells the two apart.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED) << "the closed handle still works";
    release = true;
    mowra_test::WaitUntil([] { return finished.load(); });
    EXPECT_TRUE(finished.load());
}

TEST_F(ThreadsTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // the owner enters again
    std::atomic<bool> otherInside{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        otherInside = true;
        LeaveCriticalSection(&section);
    });
    // Two enters need two leaves: this one takes the count from 2 to 1, so the other thread must
    // stay blocked.
    LeaveCriticalSection(&section);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(otherInside.load()) << "entered while the owner still held it once";
    LeaveCriticalSection(&section);
    // Joined before the section is deleted, since no thread may be using it then.
    other.join();
    EXPECT_TRUE(otherInside.load());
    DeleteCriticalSection(&section);
}

TEST_F(ThreadsTest, CriticalSectionKeepsACounterExact) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;  // plain: the section alone protects it
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    for (auto& w : workers) w.join();
    // 4 threads times 10000 steps; two threads inside at once could lose an increment and end
    // below that.
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

TEST_F(ThreadsTest, ClockRunsAtTheDeviceSpeedForTicksAndSleep) {
    mowra::device::Settings fast;
    fast.speed = 20.0;
    Reset(fast);
    const auto realStart = std::chrono::steady_clock::now();
    // The ticks are read inside the real-time interval, so a delay between the clock reads can
    // only lower the measured ratio.
    const DWORD start = GetTickCount();
    Sleep(2000);  // device ms: 100 real ms at 20x
    const DWORD passed = GetTickCount() - start;
    const auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(passed, 2000u);
    EXPECT_LT(real, std::chrono::milliseconds(1500)) << "Sleep did not run at device speed";
    // Ticks and real time agree at the speed (loose: the machine may be busy).
    const double realMs = std::chrono::duration<double, std::milli>(real).count();
    // 2000 device ms in 100 real ms give 20; anything from 16 to 24 passes.
    EXPECT_NEAR(passed / realMs, 20.0, 4.0);
}

TEST_F(ThreadsTest, TickCountStartsWhereAskedAndWrapsAt32Bits) {
    mowra::device::Settings fast;
    fast.speed = 100.0;
    // The clock starts 256 ticks before the wrap, so 1000 ticks later it reads about 744. Modulo
    // 2^32, 744 - 0xFFFFFF00 is again 1000, which is why the difference is taken as a DWORD.
    Reset(fast, 0xFFFFFF00u);
    const DWORD before = GetTickCount();
    EXPECT_GE(before, 0xFFFFFF00u);
    Sleep(1000);
    const DWORD after = GetTickCount();
    EXPECT_LT(after, before) << "did not wrap";
    EXPECT_GE(static_cast<DWORD>(after - before), 1000u) << "unsigned difference across the wrap";
}

}  // namespace
}  // namespace platform_test
