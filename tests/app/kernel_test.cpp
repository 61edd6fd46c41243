// The thread base class and the critical section.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/kernel/active_object.h"
#include "app/kernel/critical_section.h"
#include "platform/device.h"
#include "tests/support/wait_until.h"

namespace {

// Polls with a 1 ms sleep between looks and gives up after 5000 of them, so after at least five
// seconds. The last load decides the result, so the value must be one that stays until the caller
// itself moves it on; a value that only passes by can be missed.
bool WaitFor(const std::atomic<int>& flag, int value) {
    for (int i = 0; i < 5000 && flag.load() != value; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return flag.load() == value;
}

// The fields are plain, not atomic: the new thread writes them, and the test may read them only
// once it has waited for that thread to end.
class Recorder : public KernelLib::CActiveObject {
public:
    Recorder() : CActiveObject("undefined") {}
    void PreRun() override {
        preRunThread = GetCurrentThreadId();
        order.push_back(1);
    }
    void Run() override {
        runThread = GetCurrentThreadId();
        order.push_back(2);
    }
    std::vector<int> order;
    DWORD preRunThread = 0;
    DWORD runThread = 0;
};

TEST(ActiveObject, PreRunThenRunOnTheNewThreadOnlyAfterResume) {
    mowra::device::ResetForTests();
    Recorder idle;
    Recorder worker;
    EXPECT_EQ(worker.running.load(), 1);
    ASSERT_NE(worker.Thread(), nullptr);
    ResumeThread(worker.Thread());
    ASSERT_EQ(WaitForSingleObject(worker.Thread(), 5000), WAIT_OBJECT_0);
    // Starts as a value that cannot pass for the expected 0.
    DWORD exitCode = STILL_ACTIVE;
    ASSERT_TRUE(GetExitCodeThread(worker.Thread(), &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(worker.order, (std::vector<int>{1, 2}));
    EXPECT_EQ(worker.preRunThread, worker.runThread);
    EXPECT_EQ(worker.runThread, worker.ThreadId());
    EXPECT_NE(worker.runThread, GetCurrentThreadId());
    // The other object was never resumed: its thread has not run.
    EXPECT_EQ(WaitForSingleObject(idle.Thread(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(idle.order.empty());
}

class Looper : public KernelLib::CActiveObject {
public:
    Looper() : CActiveObject("TCPManager") {}
    void Run() override {
        // Relaxed order is enough because the flag carries no other data; the loop only has to see
        // the zero in time.
        while (running.load(std::memory_order_relaxed) != 0) {
            loops.fetch_add(1);
            Sleep(1);
        }
    }
    std::atomic<int> loops{0};
};

TEST(ActiveObject, ClearingRunningEndsALoopingRun) {
    mowra::device::ResetForTests();
    Looper looper;
    ResumeThread(looper.Thread());
    mowra_test::WaitUntil([&] { return looper.loops.load() != 0; });
    ASSERT_GT(looper.loops.load(), 0);
    looper.running.store(0);
    // Run reads members of looper, so its thread has to be over before the object leaves scope.
    EXPECT_EQ(WaitForSingleObject(looper.Thread(), 5000), WAIT_OBJECT_0);
}

// Run uses only state outside the object, so the object can go while it runs.
std::atomic<int> detachedStage{0};

class Outliver : public KernelLib::CActiveObject {
public:
    Outliver() : CActiveObject("undefined") {}
    void Run() override {
        detachedStage.store(1);
        WaitFor(detachedStage, 2);
        detachedStage.store(3);
    }
};

TEST(ActiveObject, DeletingTheObjectLeavesItsThreadRunning) {
    mowra::device::ResetForTests();
    auto* object = new Outliver;
    ResumeThread(object->Thread());
    ASSERT_TRUE(WaitFor(detachedStage, 1));
    // Run is held at stage 1 until it sees 2, so the delete falls in the middle of Run, and stage
    // 3 shows that it carried on.
    delete object;
    detachedStage.store(2);
    EXPECT_TRUE(WaitFor(detachedStage, 3)) << "the thread went on after its object was deleted";
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CCriticalSection lock;
    lock.Lock();
    lock.Lock();  // the holder may enter again
    lock.Unlock();
    lock.Unlock();

    long counter = 0;  // guarded by lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads hold references to lock and counter, so they are joined before either goes.
        // Four threads of 20000 rounds make 80000; a lost increment would leave less.
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.Lock();
                lock.Lock();
                ++counter;
                lock.Unlock();
                lock.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
