// The touch panel and the buttons: every press and release lasts until a pass
// of the game has seen it, in the order they were made.
#include "fixture.h"

#include <functional>

namespace platform_test {
namespace {

using TouchPanelTest = DeviceTest;
using Passes = std::vector<std::vector<UINT>>;

// One row of the table: the length of expected also sets how many passes are run, and an empty
// entry is a pass that must see nothing.
struct PanelCase {
    const char* name;
    std::function<void()> input;  // all of it made at once, before the first pass
    Passes expected;
};

TEST_F(TouchPanelTest, EachChangeWaitsUntilAPassHasSeenThePreviousOne) {
    using namespace mowra::device;
    const PanelCase cases[] = {
        {"tap",
         [] {
             // The press comes in the first pass and the release only in the third; the empty pass
             // between them is the one in which the game can see the pen down.
             PenDown(5, 5);
             PenUp(5, 5);
         },
         {{WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP}, {}}},
        {"two taps",
         [] {
             PenDown(5, 5);
             PenUp(5, 5);
             PenDown(6, 6);
             PenUp(6, 6);
         },
         {{WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP}, {}, {WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP}, {}}},
        {"drag",
         [] {
             // Both moves arrive as a single WM_MOUSEMOVE, in the same pass as the press; only the
             // release is held back.
             PenDown(5, 5);
             PenMove(6, 6);
             PenMove(7, 7);
             PenUp(7, 7);
         },
         {{WM_LBUTTONDOWN, WM_MOUSEMOVE}, {}, {WM_LBUTTONUP}, {}}},
        {"moves behind a held release wait with it",
         [] {
             // Delivered in the first pass, this move would reach the game as a drag with the pen
             // still down.
             PenDown(5, 5);
             PenUp(5, 5);
             PenMove(9, 9);
         },
         {{WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP, WM_MOUSEMOVE}, {}}},
        {"button",
         [] {
             KeyDown(VK_APP2);
             KeyUp(VK_APP2);
         },
         {{WM_KEYDOWN}, {}, {WM_KEYUP}, {}}},
        {"pen and button together",
         [] {
             // Pen and button do not hold each other up: both presses share the first pass and
             // both releases the third.
             PenDown(5, 5);
             KeyDown(VK_ACTION);
             PenUp(5, 5);
             KeyUp(VK_ACTION);
         },
         {{WM_LBUTTONDOWN, WM_KEYDOWN}, {}, {WM_LBUTTONUP, WM_KEYUP}, {}}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts on a fresh device, as input still waiting from the row before would
        // shift its passes.
        Reset(UnpacedSettings());
        HWND window = CreateWindow();
        c.input();
        Passes seen;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Added before the messages are read, so that a pass without any still takes its place
            // in the comparison.
            seen.emplace_back();
            for (const Recorded& r : Pass(window)) seen.back().push_back(r.message);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(TouchPanelTest, FramesAloneDoNotReleaseAPressTheWindowHasNotHandled) {
    HWND window = CreateWindow();
    mowra::device::PenDown(5, 5);
    mowra::device::PenUp(5, 5);
    // If presented frames alone were counted, five would be more than enough to let the release
    // out.
    for (int i = 0; i < 5; ++i) PresentFrame(window);  // the message loop is busy elsewhere
    auto seen = Drain(window);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_LBUTTONDOWN);
    // Handled now: one frame lets the game see it, the next lets it go.
    Sleep(0);
    // The second of these passes lets the release go, but too late to see it itself; it turns up
    // in the drain that follows.
    EXPECT_TRUE(RunPasses(window, 2).empty());
    seen = Drain(window);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_LBUTTONUP);
}

TEST_F(TouchPanelTest, AButtonReadsDownUntilItsReleaseIsDelivered) {
    HWND window = CreateWindow();
    mowra::device::KeyDown(VK_APP3);
    mowra::device::KeyUp(VK_APP3);
    Pass(window);
    // 0x8000 is the bit for a key that is down now; the other bits are masked out.
    EXPECT_NE(GetAsyncKeyState(VK_APP3) & 0x8000, 0) << "released before any pass saw it";
    // With the pass above this makes three, the one in which the release arrives in the button row
    // of the table.
    RunPasses(window, 2);
    EXPECT_EQ(GetAsyncKeyState(VK_APP3) & 0x8000, 0);
}

TEST_F(TouchPanelTest, CloseAndFocusAreNeverHeld) {
    HWND window = CreateWindow();
    mowra::device::PenDown(5, 5);
    mowra::device::PenUp(5, 5);
    mowra::device::ChangeFocus(false);
    mowra::device::RequestClose();
    std::vector<UINT> messages;
    for (const Recorded& r : Drain(window)) messages.push_back(r.message);
    // The pen's release is still waiting, so WM_LBUTTONUP is missing, while the focus change and
    // the close, made after it, go past it.
    const std::vector<UINT> expected = {WM_LBUTTONDOWN, WM_KILLFOCUS, WM_CLOSE, WM_DESTROY};
    EXPECT_EQ(messages, expected);
}

}  // namespace
}  // namespace platform_test
