// Start-up of the main window: results and messages, orientation, hot keys,
// and the main thread's pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "app/input.h"
#include "gfx/font.h"
#include "gfx/pixel_ops.h"
#include "platform/device.h"
#include "tests/app/app_fixture.h"
#include "tests/support/wait_until.h"

namespace {

using mowra::device::PixelFormat;

// A device pixel format with the start-up result and the message text expected for it. The text is
// compared whole, so wording, line breaks and order all count.
struct StartCase {
    PixelFormat format;
    int result;
    const char* messages;
};

TEST_F(AppTest, CreateMainWindowResultsAndMessages) {
    const StartCase cases[] = {
        {PixelFormat::Rgb565, kStartOk, ""},
        {PixelFormat::Rgb555, kStartOk, ""},
        {PixelFormat::Rgb888, kStartOk, ""},
        {PixelFormat::Rgb444, kStartBadPixelFormat,
         "MessageBox [Error]: Incompatible 16bits native video mode format.\nMessageBox [Error]: -2\n"},
        {PixelFormat::Rgb24, kStartBadPixelFormat,
         "MessageBox [Error]: Incompatible native video mode format.\nMessageBox [Error]: -2\n"},
        {PixelFormat::Indexed8, kStartBadPixelFormat,
         "MessageBox [Error]: Incompatible native video mode format.\nMessageBox [Error]: -2\n"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE("device format " + std::to_string(static_cast<int>(c.format)));
        mowra::device::Settings s;
        s.pixelFormat = c.format;
        Start(s);
        std::string messages;
        EXPECT_EQ(CreateWindowCapturing(&messages), c.result);
        EXPECT_EQ(messages, c.messages);
        // Holds for refused formats too: the window exists and is flagged as created even when the
        // result is kStartBadPixelFormat.
        EXPECT_NE(App.mainWindow, nullptr);
        EXPECT_EQ(App.windowCreated.load(), 1);
        EXPECT_EQ(mowra::device::FullScreenFlags(), 0x2Au);
        if (c.result == kStartOk) {
            EXPECT_EQ(Fonts[0] != nullptr, true);
            EXPECT_GE(mowra::device::PresentCount(), 1u) << "the Loading... frame was presented";
        }
    }
}

// Two devices in turn. The first can rotate: DMDO_90 is saved, the display goes to DMDO_0 and the
// saved value is put back. The second cannot, so the saved value is -1 and the restore must leave
// DMDO_270 alone.
TEST_F(AppTest, OrientationIsForcedToPortraitAndPutBack) {
    mowra::device::SetDisplayOrientation(DMDO_90);
    InitDisplayOrientation();
    EXPECT_EQ(App.savedOrientation, static_cast<int>(DMDO_90));
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_0);
    RestoreDisplayOrientation();
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_90);

    mowra::device::Settings s;
    s.noOrientation = true;
    Start(s);
    mowra::device::SetDisplayOrientation(DMDO_270);
    InitDisplayOrientation();
    EXPECT_EQ(App.savedOrientation, -1);
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_270);
    RestoreDisplayOrientation();
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_270);
}

TEST_F(AppTest, ApplicationButtonsBecomeHotKeysWhenTheDeviceCan) {
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    std::vector<UINT> expectedKeys;
    for (UINT key = 0xC1; key <= 0xCF; ++key) expectedKeys.push_back(key);
    const auto hotKeys = mowra::device::HotKeys();
    ASSERT_EQ(hotKeys.size(), 15u);
    for (const auto& h : hotKeys) {
        EXPECT_EQ(h.window, App.mainWindow);
        EXPECT_EQ(h.id, static_cast<int>(h.virtualKey));
        EXPECT_EQ(h.modifiers, MOD_WIN | MOD_KEYUP);
        EXPECT_TRUE(std::count(expectedKeys.begin(), expectedKeys.end(), h.virtualKey) == 1);
    }
    // Claimed once by the window and once more when the input opens.
    std::vector<UINT> twice = expectedKeys;
    // Order counts in this comparison: 0xC1 to 0xCF, then the same fifteen again, thirty entries
    // in all. The check of the hot keys above looks at membership only.
    twice.insert(twice.end(), expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(mowra::device::UnregisteredKeys(), twice);

    mowra::device::Settings s;
    s.noHotkeys = true;
    Start(s);
    ASSERT_EQ(CreateWindowCapturing(), kStartOk) << "start-up goes on without hot keys";
    EXPECT_TRUE(mowra::device::HotKeys().empty());
    EXPECT_TRUE(mowra::device::UnregisteredKeys().empty());
}

TEST_F(AppTest, InputStartsWithThePenUpAtTheBottomRight) {
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    // The first pass looks before input has been pumped, the second after the pump that ends the
    // first; the defaults have to survive a sample with no pen event.
    for (const char* when : {"before the first sample", "after it"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(GetKeyBits(), 0);
        EXPECT_EQ(GetPenX(), 239);
        EXPECT_EQ(GetPenY(), 0);
        EXPECT_EQ(IsPenDown(), 0);
        PumpInput();
    }
}

// This test creates no window, so the tick reports -1; the ticks with a window in the tests below
// report 1.
TEST_F(AppTest, MessageTickIdlesUntilTheWindowExists) { EXPECT_EQ(MessageTick(), -1); }

// Device clock only: the waits are measured in device milliseconds, and only
// their lower bounds are asserted.
TEST_F(AppTest, FirstTickWaitsAboutFifteenMsAfterTheClockStarts) {
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    StartClock();
    const DWORD origin = App.clockOrigin;
    // Three ms into a wait of fifteen: a tick that did not wait would record a previousTick about
    // 3 past the origin and fail the first check. The differences are unsigned, so they hold
    // across a wrap of the counter.
    mowra::device::SetTickCount(origin + 3);
    ASSERT_EQ(MessageTick(), 1);
    EXPECT_GE(App.previousTick - origin, 15u) << "the first tick waited";
    EXPECT_GE(GetTickCount() - App.previousTick, 30u) << "every tick ends with a 30 ms sleep";

    const DWORD previous = App.previousTick;
    ASSERT_EQ(MessageTick(), 1);
    EXPECT_GE(App.previousTick - previous, 30u) << "ticks are at least 30 ms apart";
}

// On a fast device clock every Sleep(1) overshoots the pacing target by many
// device milliseconds; the wait must end there instead of waiting for the
// counter to come round again.
TEST_F(AppTest, TickWaitEndsWhenTheClockOvershootsItsTarget) {
    mowra::device::Settings s;
    s.speed = 1000.0;
    Start(s);
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    StartClock();
    // Shared rather than local because the thread is detached: if a tick hangs, the test fails and
    // returns while the thread still holds the counter.
    auto done = std::make_shared<std::atomic<int>>(0);
    std::thread([done] {
        for (int i = 0; i < 50; ++i) {
            // Setting the last tick to now leaves the full interval to wait, so each of the fifty
            // rounds goes through the wait under test.
            App.previousTick = GetTickCount();  // the next tick has to wait
            MessageTick();
            done->fetch_add(1);
        }
    }).detach();
    mowra_test::WaitUntil([&] { return done->load() >= 50; }, std::chrono::seconds(10), std::chrono::milliseconds(10));
    ASSERT_EQ(done->load(), 50) << "a tick kept waiting after its target had passed";
}

TEST_F(AppTest, ElapsedMsWrapsWithTheClock) {
    // This is 0x100 ms before the counter wraps; going on to 0x100 after it makes 0x200, or 512
    // ms. The upper bound leaves a minute for the clock to run on during the test.
    mowra::device::SetTickCount(0xFFFFFF00u);
    StartClock();
    mowra::device::SetTickCount(0x00000100u);
    const DWORD elapsed = ElapsedMs();
    EXPECT_GE(elapsed, 0x200u);
    EXPECT_LT(elapsed, 0x200u + 60000u) << "a wrapped clock reads as a short time, not 49 days";
}

TEST_F(AppTest, BurstOfMessagesIsDrainedByOneTick) {
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    StartClock();
    // Straight into the window's queue, as a burst the device let through.
    PostMessageW(App.mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(App.mainWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 20));
    PostMessageW(App.mainWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 30));
    PostMessageW(App.mainWindow, WM_LBUTTONUP, 0, MAKELPARAM(40, 50));
    // A single tick has to take all four messages, so the pen ends up at the release point: x 40
    // and y 320 - 50 = 270, since the engine counts up from the bottom edge.
    ASSERT_EQ(MessageTick(), 1);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, App.mainWindow, 0, 0, PM_NOREMOVE)) << "nothing left in the queue";
    EXPECT_EQ(GetPenX(), 40);
    EXPECT_EQ(GetPenY(), 320 - 50);
    EXPECT_EQ(IsPenDown(), 0);
}

TEST_F(AppTest, DestroyEndsTheMessageLoop) {
    // The threadsafe style runs the child as a fresh process that goes through this test from its
    // start, so the window and clock set up here exist there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    StartClock();
    // In a child process with an alarm, so a loop that never ends fails the
    // test (killed by SIGALRM) instead of hanging it.
    EXPECT_EXIT(
        {
            alarm(30);
            PostMessageW(App.mainWindow, WM_DESTROY, 0, 0);
            RunMessageLoop();
            std::exit(7);  // reached only when WM_DESTROY posted the quit message
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(AppTest, CloseEndsTheProcessWithStatusZero) {
    // The child repeats the window creation here as well. Status 0 has to come from within the
    // loop, as returning from it leads to exit code 3.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(CreateWindowCapturing(), kStartOk);
    EXPECT_EXIT(
        {
            mowra::device::RequestClose();
            RunMessageLoop();
            std::exit(3);  // not reached when WM_CLOSE ends the process
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
