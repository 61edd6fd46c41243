// GetAsyncKeyState: "down now, or pressed since the last query".
#include "fixture.h"

namespace platform_test {
namespace {

using KeysTest = DeviceTest;

TEST_F(KeysTest, APressAndReleaseBetweenTwoQueriesIsReportedOnce) {
    EXPECT_EQ(GetAsyncKeyState(VK_APP3), 0);
    mowra::device::KeyDown(VK_APP3);
    mowra::device::KeyUp(VK_APP3);
    // The key is up again by now, so the result comes only from the remembered press. This query
    // uses it up, and the next one returns 0.
    EXPECT_NE(GetAsyncKeyState(VK_APP3), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_APP3), 0);
}

TEST_F(KeysTest, AHeldKeyStaysDownUntilReleased) {
    mowra::device::KeyDown(VK_UP);
    EXPECT_NE(GetAsyncKeyState(VK_UP) & 0x8000, 0);
    // Asking twice shows that a query uses up the remembered press but not the held state, which
    // is the 0x8000 bit.
    EXPECT_NE(GetAsyncKeyState(VK_UP) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_DOWN), 0) << "another key is not touched";
    mowra::device::KeyUp(VK_UP);
    EXPECT_EQ(GetAsyncKeyState(VK_UP), 0);
}

TEST_F(KeysTest, DesktopKeyRepeatCountsAsOnePress) {
    mowra::device::KeyDown(VK_ACTION);
    // Uses up the first press. After the repeat and the release below, a nonzero result could only
    // come from the repeat being counted as new.
    EXPECT_NE(GetAsyncKeyState(VK_ACTION), 0);
    mowra::device::KeyDown(VK_ACTION);  // auto-repeat while held
    mowra::device::KeyUp(VK_ACTION);
    EXPECT_EQ(GetAsyncKeyState(VK_ACTION), 0) << "the repeat was reported as a new press";
}

TEST_F(KeysTest, KeysReachTheWindowAndOutOfRangeCodesAreIgnored) {
    HWND window = CreateWindow();
    mowra::device::KeyDown(VK_APP1);
    mowra::device::KeyUp(VK_APP1);
    // Codes below and above the key range must neither be stored nor posted; the count of exactly
    // two messages further down covers the posting.
    mowra::device::KeyDown(-1);
    mowra::device::KeyDown(999);
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetAsyncKeyState(999), 0);
    // Several passes leave room for the release to arrive in a later pass than the press.
    auto seen = RunPasses(window, 3);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(VK_APP1));
    EXPECT_EQ(seen[1].message, WM_KEYUP);
}

TEST_F(KeysTest, HotKeysAreRecordedOncePerWindowAndId) {
    HWND window = CreateWindow();
    EXPECT_TRUE(RegisterHotKey(window, 0xC1, MOD_WIN | MOD_KEYUP, 0xC1));
    EXPECT_TRUE(RegisterHotKey(window, 0xC1, MOD_WIN | MOD_KEYUP, 0xC1));  // claimed a second time
    EXPECT_TRUE(RegisterHotKey(window, 0xC2, MOD_WIN | MOD_KEYUP, 0xC2));
    auto keys = mowra::device::HotKeys();
    // Three registrations succeed but leave two entries, because the repeated 0xC1 adds nothing.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].modifiers, MOD_WIN | MOD_KEYUP);
}

}  // namespace
}  // namespace platform_test
