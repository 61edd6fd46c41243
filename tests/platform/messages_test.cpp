// Message queues: posting from many threads, blocking, quitting, dispatch and
// the desktop's pen input.
#include "fixture.h"

#include <atomic>
#include <thread>

namespace platform_test {
namespace {

using MessagesTest = DeviceTest;

// The message number carries the thread (WM_USER + t) and wParam carries that thread's own count,
// so order can be checked for each thread however the four interleave.
TEST_F(MessagesTest, PostsFromManyThreadsArriveOnceEachInPerThreadOrder) {
    HWND window = CreateWindow();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([=] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageW(window, WM_USER + t, static_cast<WPARAM>(i), 0));
        });

    // next[t] is the wParam expected from thread t: once thread 2 has delivered 0 and 1, next[2]
    // is 2, and a 1 or a 3 arriving then fails.
    std::vector<int> next(kThreads, 0);
    MSG msg;
    for (int received = 0; received < kThreads * kEach; ++received) {
        ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);  // blocks until a poster delivers
        const int t = static_cast<int>(msg.message - WM_USER);
        // This must pass before t is used as an index into next.
        ASSERT_TRUE(t >= 0 && t < kThreads) << msg.message;
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(next[t])) << "thread " << t << " out of order";
        ++next[t];
    }
    for (auto& p : posters) p.join();
    // The posters have been joined, so they can add nothing more, and anything still queued after
    // 4 * 500 = 2000 messages is a duplicate.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "a message arrived twice";
}

TEST_F(MessagesTest, GetMessageWaitsForALatePost) {
    HWND window = CreateWindow();
    std::atomic<bool> posted{false};
    std::thread late([&] {
        Sleep(50);
        // Set before the post, so the flag must be true once the message has been received. The
        // other way round, the receiver could wake and read it too early.
        posted = true;
        PostMessageW(window, WM_USER + 7, 0, 0);
    });
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(msg.message, WM_USER + 7);
    late.join();
}

TEST_F(MessagesTest, QuitComesAfterWaitingMessagesAndEndsGetMessage) {
    HWND window = CreateWindow();
    PostMessageW(window, WM_USER, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    // FALSE is what ends the usual GetMessageW loop. The message is still filled in, with the
    // value given to PostQuitMessage in wParam.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessagesTest, PeekWithoutRemoveLeavesTheMessage) {
    HWND window = CreateWindow();
    PostMessageW(window, WM_USER + 1, 11, 22);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE));
    // This finds the message only if the peek before it left it queued. The third peek then shows
    // that one removal took it out.
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(msg.lParam, 22);
    EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, DispatchCallsTheProcedureAndCloseDestroysTheWindow) {
    HWND window = CreateWindow();
    PostMessageW(window, WM_USER + 2, 5, 6);
    PostMessageW(window, WM_CLOSE, 0, 0);  // DefWindowProcW destroys, which sends WM_DESTROY
    auto seen = Drain(window);
    // Two messages are posted but three are seen, because WM_DESTROY is sent while WM_CLOSE is
    // being handled.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, WM_USER + 2);
    EXPECT_EQ(seen[0].wParam, 5u);
    EXPECT_EQ(seen[1].message, WM_CLOSE);
    EXPECT_EQ(seen[2].message, WM_DESTROY);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0)) << "posted to a destroyed window";
    EXPECT_EQ(mowra::device::MainWindow(), nullptr);
}

TEST_F(MessagesTest, AFullQueueRefusesInsteadOfGrowing) {
    HWND window = CreateWindow();
    // Nothing reads the queue here, so it can only fill. The bound of 20000 ends the loop even if
    // no post is ever refused.
    int accepted = 0;
    while (accepted < 20000 && PostMessageW(window, WM_USER, 0, 0)) ++accepted;
    EXPECT_LT(accepted, 20000);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostMessageW(window, WM_USER, 0, 0)) << "room freed by a removal is usable again";
}

TEST_F(MessagesTest, PenInputArrivesInClientPixelsClampedToTheScreen) {
    HWND window = CreateWindow();
    mowra::device::PenDown(0, 0);
    // The screen is 240x320, so its pixels run from 0 to 239 and 0 to 319, and (300, -5) becomes
    // (239, 0).
    mowra::device::PenMove(300, -5);  // dragged off the window
    mowra::device::PenUp(239, 319);
    auto seen = RunPasses(window, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(0, 0));
    EXPECT_EQ(seen[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(seen[1].lParam, MAKELPARAM(239, 0));
    EXPECT_EQ(seen[1].wParam, MK_LBUTTON);
    EXPECT_EQ(seen[2].message, WM_LBUTTONUP);
    EXPECT_EQ(seen[2].lParam, MAKELPARAM(239, 319));
}

TEST_F(MessagesTest, WaitingPenMovesMergeIntoTheLatest) {
    HWND window = CreateWindow();
    mowra::device::PenDown(10, 10);
    for (int x = 11; x < 60; ++x) mowra::device::PenMove(x, 10);
    auto seen = Drain(window);
    // The 49 moves, x from 11 to 59, collapse into one that carries the last position. The press
    // before them stays a message of its own.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(LOWORD(seen[1].lParam), 59);
}

TEST_F(MessagesTest, ClassAndWindowRules) {
    HWND window = CreateWindow();
    WNDCLASSW again{};
    again.lpfnWndProc = RecordingProcedure;
    again.lpszClassName = L"TestClass";
    EXPECT_EQ(RegisterClassW(&again), 0) << "registered twice";
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // Refused while the window lives. The same call must succeed further down, once DestroyWindow
    // has run, so the order of these steps matters.
    EXPECT_FALSE(UnregisterClassW(L"TestClass", nullptr)) << "a window of the class still exists";

    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassW(L"TestClass", nullptr));
    // The handle is dead after DestroyWindow, so the query that worked above must now fail.
    EXPECT_FALSE(GetClientRect(window, &client));
}

}  // namespace
}  // namespace platform_test
