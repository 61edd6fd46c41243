// The touch panel and the buttons: every press and release lasts until a pass
// of the game has seen it, in the order they were made.
#include "fixture.h"

#include <functional>

namespace platform_test {
namespace {

using TouchPanelTest = DeviceTest;
using Passes = std::vector<std::vector<UINT>>;

// One row of the table: expected holds one inner list per pass, with the messages that pass must
// see, and an empty list means a pass without any.
struct PanelCase {
    const char* name;
    std::function<void()> input;  // all of it made at once, before the first pass
    Passes expected;
};

TEST_F(TouchPanelTest, EachChangeWaitsUntilAPassHasSeenThePreviousOne) {
    using namespace mowra::device;
    // A tap shows the pattern: the press in pass 1, nothing in pass 2, the release in pass 3,
    // nothing in pass 4. A move joins the press before it, and the two moves of the drag arrive as
    // one message. Pen and button share their passes, so neither waits for the other.
    const PanelCase cases[] = {
        {"tap", [] { penDown(5, 5); penUp(5, 5); },
         {{WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP}, {}}},
        {"two taps", [] { penDown(5, 5); penUp(5, 5); penDown(6, 6); penUp(6, 6); },
         {{WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP}, {}, {WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP}, {}}},
        {"drag", [] { penDown(5, 5); penMove(6, 6); penMove(7, 7); penUp(7, 7); },
         {{WM_LBUTTONDOWN, WM_MOUSEMOVE}, {}, {WM_LBUTTONUP}, {}}},
        {"moves behind a held release wait with it", [] { penDown(5, 5); penUp(5, 5); penMove(9, 9); },
         {{WM_LBUTTONDOWN}, {}, {WM_LBUTTONUP, WM_MOUSEMOVE}, {}}},
        {"button", [] { keyDown(VK_APP2); keyUp(VK_APP2); },
         {{WM_KEYDOWN}, {}, {WM_KEYUP}, {}}},
        {"pen and button together", [] { penDown(5, 5); keyDown(VK_ACTION); penUp(5, 5); keyUp(VK_ACTION); },
         {{WM_LBUTTONDOWN, WM_KEYDOWN}, {}, {WM_LBUTTONUP, WM_KEYUP}, {}}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every row afresh, so that nothing held or pressed in one row reaches the next.
        // The window is made after the reset and before the input.
        reset(unpacedSettings());
        HWND window = createWindow();
        c.input();
        Passes seen;
        // The table sets the number of passes, so a trailing empty list is a real check that
        // nothing arrives late or twice.
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            seen.emplace_back();
            for (const Recorded& r : pass(window)) seen.back().push_back(r.message);
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(TouchPanelTest, FramesAloneDoNotReleaseAPressTheWindowHasNotHandled) {
    HWND window = createWindow();
    mowra::device::penDown(5, 5);
    mowra::device::penUp(5, 5);
    // Frames are presented without handling messages, so the press stays unseen and the release
    // must stay held, however many frames go by.
    for (int i = 0; i < 5; ++i) presentFrame(window);  // the message loop is busy elsewhere
    auto seen = drain(window);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_LBUTTONDOWN);
    // Handled now: one frame lets the game see it, the next lets it go.
    Sleep(0);
    // Neither pass gets a message; the release turns up in the drain after them.
    EXPECT_TRUE(passes(window, 2).empty());
    seen = drain(window);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_LBUTTONUP);
}

TEST_F(TouchPanelTest, AButtonReadsDownUntilItsReleaseIsDelivered) {
    HWND window = createWindow();
    mowra::device::keyDown(VK_APP3);
    mowra::device::keyUp(VK_APP3);
    pass(window);
    // 0x8000 is the bit for "down now". keyUp has already been called, yet the key must read as
    // down until the release goes out, two passes later.
    EXPECT_NE(GetAsyncKeyState(VK_APP3) & 0x8000, 0) << "released before any pass saw it";
    passes(window, 2);
    EXPECT_EQ(GetAsyncKeyState(VK_APP3) & 0x8000, 0);
}

TEST_F(TouchPanelTest, CloseAndFocusAreNeverHeld) {
    HWND window = createWindow();
    mowra::device::penDown(5, 5);
    mowra::device::penUp(5, 5);
    mowra::device::changeFocus(false);
    mowra::device::requestClose();
    std::vector<UINT> messages;
    for (const Recorded& r : drain(window)) messages.push_back(r.message);
    // Focus loss and close were requested after penUp but overtake it. WM_LBUTTONUP is missing
    // because one drain runs through to WM_DESTROY while the release is still held.
    const std::vector<UINT> expected = {WM_LBUTTONDOWN, WM_KILLFOCUS, WM_CLOSE, WM_DESTROY};
    EXPECT_EQ(messages, expected);
}

}  // namespace
}  // namespace platform_test
