// The game's passes on the device with the real message loop: paced like a
// real display, and every press of the pen seen by the game, however short.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/input.h"
#include "app/kernel/active_object.h"
#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "tests/app/app_fixture.h"
#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

// A game thread as the game's screens run: draw, present, read the pen.
class PassLoop : public KernelLib::CActiveObject {
public:
    PassLoop() : CActiveObject("passes") {}
    void Run() override {
        int wasDown = 0;
        while (running.load()) {
            std::uint8_t* buffer = BeginFrame();
            PixelOps.PixFill(buffer, PixelCount, 0, 0x40, 0);
            EndFrame();
            const int down = IsPenDown();
            if (down && !wasDown) presses.fetch_add(1);
            wasDown = down;
            passes.fetch_add(1);
        }
        stopped = true;
    }
    std::atomic<int> presses{0};
    std::atomic<long> passes{0};
    std::atomic<bool> stopped{false};
};

class Passes : public AppTest {
protected:
    void SetUp() override {
        Start(mowra::device::Settings{});  // paced, 30 ms a frame
        ASSERT_EQ(CreateWindowCapturing(), kStartOk);
        StartClock();
        // Made after the device reset, which forgets every handle.
        loop = std::make_unique<PassLoop>();
        ResumeThread(loop->Thread());
    }
    void TearDown() override {
        StopGame();
        ASSERT_TRUE(!loop || loop->stopped) << "the game thread did not stop";
        AppTest::TearDown();
    }

    // Runs the real message loop on this thread while `work` runs on another;
    // then stops the game thread (whose paint messages would keep the quit
    // message waiting) and ends the loop.
    template <class Work>
    void RunLoopWhile(Work work) {
        std::thread worker([&] {
            work();
            StopGame();
            PostMessageW(App.mainWindow, WM_DESTROY, 0, 0);  // ends RunMessageLoop
        });
        RunMessageLoop();
        worker.join();
    }

    void StopGame() {
        if (!loop) return;
        loop->running = 0;
        mowra_test::WaitUntil([this] { return loop->stopped.load(); }, std::chrono::seconds(10));
    }

    std::unique_ptr<PassLoop> loop;
};

TEST_F(Passes, EveryPressIsSeenDownInAPassWhateverItsLength) {
    const int holds[] = {0, 5, 10, 20};
    int seen[4] = {};
    RunLoopWhile([&] {
        int before = 0;
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 20; ++i) {
                mowra::device::PenDown(100, 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(holds[round]));
                mowra::device::PenUp(100, 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Held presses come through a couple of frames each; a minute is
            // far more than they need.
            const auto deadline = Clock::now() + std::chrono::minutes(1);
            while (loop->presses.load() < before + 20 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen[round] = loop->presses.load() - before;
            before = loop->presses.load();
        }
    });
    for (int round = 0; round < 4; ++round) EXPECT_EQ(seen[round], 20) << "presses of " << holds[round] << " ms";
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST_F(Passes, AStaticScreenIsPresentedAtTheFrameRateWithoutBurningACore) {
    std::uint64_t frames = 0;
    double used = 0, wall = 0;
    RunLoopWhile([&] {
        const auto presented = mowra::device::PresentCount();
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        frames = mowra::device::PresentCount() - presented;
        used = CpuSeconds() - cpu;
        wall = std::chrono::duration<double>(Clock::now() - start).count();
    });
    // 3 s at 30 ms a frame is 100 frames; a loaded machine may present fewer.
    EXPECT_GE(frames, 40u);
    EXPECT_LE(frames, 110u);
    EXPECT_LT(used / wall, 0.4) << used << " s of processor time in " << wall << " s";
    RecordProperty("frames", static_cast<int>(frames));
    RecordProperty("processor_share_percent", static_cast<int>(100 * used / wall));
}

}  // namespace
