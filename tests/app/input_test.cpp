// The window procedure's pen and focus handling and the sampled input state.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/input.h"
#include "gfx/display.h"
#include "platform/device.h"
#include "tests/app/app_fixture.h"

namespace {

class Input : public AppTest {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without its
    // window.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(CreateWindowCapturing(), kStartOk);
        PumpInput();
    }
};

struct TapCase {
    int screenX, screenY;  // as in a screenshot: y down from the top
    int penX, penY;        // engine: y up from the bottom
};

// The engine's y is 320 minus the screen's y, held to at most 319: row 319 gives 1, row 160 gives
// 160, and row 0 would give 320 but reads 319. The x is unchanged.
TEST_F(Input, TapsAreDeliveredInEngineCoordinates) {
    const TapCase cases[] = {
        {0, 0, 0, 319},      // top-left
        {0, 319, 0, 1},      // bottom-left
        {239, 319, 239, 1},  // bottom-right
        {239, 0, 239, 319},  // top-right
        {120, 160, 120, 160},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenX) + "," + std::to_string(c.screenY));
        mowra::device::PenDown(c.screenX, c.screenY);
        Settle();
        EXPECT_EQ(IsPenDown(), 1);
        EXPECT_EQ(GetPenX(), c.penX);
        EXPECT_EQ(GetPenY(), c.penY);
        mowra::device::PenUp(c.screenX, c.screenY);
        Settle();
        EXPECT_EQ(IsPenDown(), 0);
        // Lifting the pen leaves the last position readable.
        EXPECT_EQ(GetPenX(), c.penX);
        EXPECT_EQ(GetPenY(), c.penY);
    }
}

// A large screen shows the picture doubled and centred; taps are mapped back
// through both, so hit tests see the picture's own pixels.
TEST_F(AppTest, OnADoubledPictureTapsReadThePicturesPixels) {
    // The doubled picture is 480 by 640, so a 520 by 700 screen leaves margins of (520 - 480) / 2
    // = 20 and (700 - 640) / 2 = 30.
    struct Screen {
        int width, height, left, top;  // the picture's place on the screen
    };
    for (const Screen& screen : {Screen{480, 640, 0, 0}, Screen{520, 700, 20, 30}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        mowra::device::Settings s = Unpaced();
        s.screenWidth = screen.width;
        s.screenHeight = screen.height;
        // The screen size must be set before the window is created, which is why this test builds
        // on AppTest and not on Input, whose SetUp has already made one.
        Start(s);
        ASSERT_EQ(CreateWindowCapturing(), kStartOk);
        // Taps are given relative to the picture's corner. Halving rounds down: (479, 639) becomes
        // (239, 319), and the flip turns 319 into 320 - 319 = 1.
        const TapCase cases[] = {
            {240, 320, 120, 160},  // the centre
            {0, 0, 0, 319},        // top-left
            {479, 0, 239, 319},    // top-right
            {0, 639, 0, 1},        // bottom-left
            {479, 639, 239, 1},    // bottom-right
        };
        for (const TapCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.screenX) + "," + std::to_string(c.screenY));
            mowra::device::PenDown(screen.left + c.screenX, screen.top + c.screenY);
            Settle();
            EXPECT_EQ(GetPenX(), c.penX);
            EXPECT_EQ(GetPenY(), c.penY);
            mowra::device::PenUp(screen.left + c.screenX, screen.top + c.screenY);
            Settle();
        }
    }
}

// Messages go straight to the window procedure, bypassing the device, so nothing needs to settle.
// The pen state is checked before any sample, the position after PumpInput.
TEST_F(Input, PenIsDownOnAnyButtonAndFollowsMovesOnlyWhileDown) {
    const UINT downs[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    const UINT ups[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MainWndProc(App.mainWindow, downs[i], 0, MAKELPARAM(10, 20)), 0);
        EXPECT_EQ(IsPenDown(), 1) << "reflects the window procedure at once";
        // With the pen down the move counts: y 40 becomes 320 - 40 = 280.
        MainWndProc(App.mainWindow, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
        PumpInput();
        EXPECT_EQ(GetPenX(), 30);
        EXPECT_EQ(GetPenY(), 280);
        // The release carries a position of its own, (50, 60), which replaces the one from the
        // move and reads as (50, 260).
        EXPECT_EQ(MainWndProc(App.mainWindow, ups[i], 0, MAKELPARAM(50, 60)), 0);
        EXPECT_EQ(IsPenDown(), 0);
        MainWndProc(App.mainWindow, WM_MOUSEMOVE, 0, MAKELPARAM(200, 300));
        PumpInput();
        EXPECT_EQ(GetPenX(), 50) << "a move without the pen down changes nothing";
        EXPECT_EQ(GetPenY(), 260);
    }
}

// An x of 1000 stops at 239, and a y of 2000 would flip to -1680 but stops at 0.
TEST_F(Input, PositionsOutsideTheScreenAreClamped) {
    MainWndProc(App.mainWindow, WM_LBUTTONDOWN, 0, MAKELPARAM(1000, 2000));
    PumpInput();
    EXPECT_EQ(GetPenX(), 239);
    EXPECT_EQ(GetPenY(), 0);
    // The pen is still down from the first message, so this move counts. Read as signed, 0xFFFF
    // would be -1 and end at 0; the expected 239 shows it taken as 65535.
    MainWndProc(App.mainWindow, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 0));
    PumpInput();
    EXPECT_EQ(GetPenX(), 239) << "halves are unsigned 16-bit";
    EXPECT_EQ(GetPenY(), 319);
}

struct KeyCase {
    std::initializer_list<int> held;
    std::uint16_t bits;
};

// Opposite directions do not combine: up wins over down, and left over right. Other keys held
// together are joined with OR, and the whole word is compared, so a stray bit fails the case.
TEST_F(Input, HeldKeysBecomeKeyBits) {
    const KeyCase cases[] = {
        {{VK_UP}, kKeyUp},
        {{VK_DOWN}, kKeyDown},
        {{VK_UP, VK_DOWN}, kKeyUp},
        {{VK_LEFT}, kKeyLeft},
        {{VK_RIGHT}, kKeyRight},
        {{VK_LEFT, VK_RIGHT}, kKeyLeft},
        {{VK_APP3}, kKeyA},
        {{VK_APP4}, kKeyB},
        {{VK_APP1}, kKeyC},
        {{VK_APP2}, kKeyStart},
        {{VK_ACTION}, kKeyAction},
        {{VK_DOWN, VK_RIGHT, VK_APP1, VK_ACTION}, kKeyDown | kKeyRight | kKeyC | kKeyAction},
        {{VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_APP1, VK_APP2, VK_APP3, VK_APP4, VK_ACTION}, 0x01F5},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits));
        // All keys of a case go down before the device settles, so the sample sees them held
        // together.
        for (int key : c.held) mowra::device::KeyDown(key);
        Settle();
        EXPECT_EQ(GetKeyBits(), c.bits);
        for (int key : c.held) mowra::device::KeyUp(key);
        Settle();
        PumpInput();  // clears what the held keys left pressed
        EXPECT_EQ(GetKeyBits(), 0);
    }
}

TEST_F(Input, AKeyPressedAndReleasedBetweenSamplesIsSeenOnce) {
    // The press and its release both reach the device between two samples:
    // the main thread takes the messages without sampling, and the frames
    // that let the release through come before the next sample.
    mowra::device::KeyDown(VK_APP2);
    mowra::device::KeyUp(VK_APP2);
    MSG msg;
    for (int frame = 0; frame < 3; ++frame) {
        // Messages are removed but not dispatched, so this loop hands none of them to the window
        // procedure.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        // The same as Pass but without PumpInput, which would sample the key too early.
        Sleep(0);
        EndFrame();
    }
    PumpInput();
    // The key is already up by now, yet the first sample must still report it; the second must
    // not, or one press would count twice.
    EXPECT_EQ(GetKeyBits(), kKeyStart);
    PumpInput();
    EXPECT_EQ(GetKeyBits(), 0);
}

TEST_F(Input, FocusSuspendsAndResumesTheDisplay) {
    mowra::device::ChangeFocus(false);
    // The focus change is checked only after PumpInput has run, here and on the way back.
    PumpInput();
    EXPECT_TRUE(GXIsSuspended());
    mowra::device::ChangeFocus(true);
    PumpInput();
    EXPECT_FALSE(GXIsSuspended());
    // Once focus is back, the task bar, input panel button and start icon must be hidden.
    EXPECT_EQ(mowra::device::FullScreenFlags(), SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
}

// These messages must return just what the default procedure returns. The double click carries (5,
// 5), so a handler that treated it as a press would move the pen and show it down.
TEST_F(Input, KeyAndHotKeyMessagesDoNotTouchTheInputState) {
    // The starting position is read, not assumed, so the test holds wherever the pen begins.
    const int x = GetPenX();
    const int y = GetPenY();
    for (UINT message : {WM_KEYDOWN, WM_HOTKEY, WM_LBUTTONDBLCLK}) {
        EXPECT_EQ(MainWndProc(App.mainWindow, message, VK_APP1, MAKELPARAM(5, 5)),
                  DefWindowProcW(App.mainWindow, message, VK_APP1, MAKELPARAM(5, 5)));
    }
    // Sampling once more brings out a change that the messages might have left for the next
    // sample.
    PumpInput();
    EXPECT_EQ(GetPenX(), x);
    EXPECT_EQ(GetPenY(), y);
    EXPECT_EQ(IsPenDown(), 0);
    EXPECT_EQ(GetKeyBits(), 0);
}

}  // namespace
