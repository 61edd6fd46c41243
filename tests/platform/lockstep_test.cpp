// The lockstep clock: device time advances one frame period per presented
// frame, script events fall due on it, and every event due by a frame has
// been through the message loop before the game reads its input after that
// frame, however busy the machine is.
#include "fixture.h"
#include "platform/clock.h"
#include "platform/script.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

namespace platform_test {
namespace {

// What the window procedure and the loop's input sampling last recorded.
std::atomic<int> penDown{0}, penX{-1}, penY{-1}, keyA{0};

LRESULT GameWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
            if (message == WM_LBUTTONDOWN) penDown = 1;
            if (message == WM_LBUTTONUP) penDown = 0;
            if (message != WM_MOUSEMOVE || penDown) {
                penX = LOWORD(lParam);
                penY = HIWORD(lParam);
            }
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Ends a message loop that is still running after a minute of real time, so
// a hang fails the test instead of blocking it.
class Watchdog {
public:
    explicit Watchdog(HWND window)
        : thread_([this, window] {
              std::unique_lock lock(mutex_);
              if (!done_changed_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
                  fired_ = true;
                  mowra::platform::LeaveLockstep();
                  PostMessageW(window, WM_DESTROY, 0, 0);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
        EXPECT_FALSE(fired_) << "the message loop was still running after a minute";
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// The game's message loop in small: dispatch, drain the window's queue,
// sample the keys, sleep 30 ms of device time.
void RunMessageLoop(HWND window) {
    Watchdog watchdog(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {  // the loop's to end on, not ours
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            DispatchMessageW(&msg);
        }
        keyA = GetAsyncKeyState(VK_APP3) != 0;
        Sleep(30);
    }
}

struct Seen {
    DWORD tick;
    int down, x, y, key;
    bool operator==(const Seen& o) const {
        return std::tie(tick, down, x, y, key) == std::tie(o.tick, o.down, o.x, o.y, o.key);
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.tick << " pen " << s.down << " at " << s.x << "," << s.y << " key " << s.key << "}";
}

// The game thread: presents frames until the window is gone and reads the
// input after each, as a game pass does.
struct Game {
    HWND window = nullptr;
    std::vector<Seen> seen;
};

DWORD GameThread(LPVOID parameter) {
    auto* game = static_cast<Game*>(parameter);
    for (int frame = 0; frame < 100; ++frame) {
        HDC probe = GetDC(game->window);
        if (probe == nullptr) break;  // closed
        ReleaseDC(game->window, probe);
        PresentFrame(game->window);
        game->seen.push_back({GetTickCount(), penDown.load(), penX.load(), penY.load(), keyA.load()});
    }
    return 0;
}

// Busy threads that keep both cores loaded while they live.
class Load {
public:
    explicit Load(int threads) {
        for (int i = 0; i < threads; ++i)
            workers_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~Load() {
        stop_ = true;
        for (auto& w : workers_) w.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

class LockstepTest : public DeviceTest {
protected:
    static mowra::device::Settings Lockstep() {
        mowra::device::Settings s;
        s.lockstep = true;
        s.frameMs = 30;
        return s;
    }

    HWND CreateGameWindow() {
        penDown = 0, penX = -1, penY = -1, keyA = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = GameWindowProcedure;
        wc.lpszClassName = L"LockstepGame";
        RegisterClassW(&wc);
        return CreateWindowExW(0, L"LockstepGame", L"Game", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                               nullptr);
    }

    // Plays `script` against a game thread and this thread's message loop.
    std::vector<Seen> Play(const std::string& script) {
        Reset(Lockstep(), 1000);
        auto parsed = mowra::platform::ParseScript(script, "lockstep", 240, 320);
        EXPECT_EQ(parsed.error, "");
        mowra::platform::StartScriptWhenWindowExists(parsed, [](const mowra::Error& e) { ADD_FAILURE() << e.message; });
        Game game;
        game.window = CreateGameWindow();
        HANDLE thread = CreateThread(nullptr, 0, GameThread, &game, 0, nullptr);
        RunMessageLoop(game.window);
        EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
        CloseHandle(thread);
        return game.seen;
    }
};

const char kScript[] =
    "wait 60\n"
    "down 10 20\n"
    "wait 30\n"
    "move 30 40\n"
    "wait 60\n"
    "up 30 40\n"
    "key a 30\n"
    "wait 60\n"
    "close\n";

// Frame k shows device time 1000 + 30 k. Each event is read in the frame it
// falls due, except the button's release: its press fell due in frame 5,
// so it is held until frame 7.
const std::vector<Seen> kExpected = {
    {1030, 0, -1, -1, 0}, {1060, 1, 10, 20, 0}, {1090, 1, 30, 40, 0}, {1120, 1, 30, 40, 0},
    {1150, 0, 30, 40, 1}, {1180, 0, 30, 40, 1}, {1210, 0, 30, 40, 0}, {1240, 0, 30, 40, 0},
};

TEST_F(LockstepTest, EveryEventDueByAFrameIsReadAfterThatFrameOnAnIdleAndABusyMachine) {
    EXPECT_EQ(Play(kScript), kExpected) << "idle";
    Load busy(4);
    EXPECT_EQ(Play(kScript), kExpected) << "loaded";
}

TEST_F(LockstepTest, TheClockStandsStillBetweenFramesWhileAThreadWorks) {
    Reset(Lockstep(), 500);
    struct Ticks {
        HWND window;
        DWORD before, afterWork, afterFrame;
    } ticks{CreateGameWindow(), 0, 0, 0};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* t = static_cast<Ticks*>(p);
            t->before = GetTickCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // busy, not asleep on the clock
            t->afterWork = GetTickCount();
            PresentFrame(t->window);
            t->afterFrame = GetTickCount();
            return 0;
        },
        &ticks, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(ticks.before, 500u);
    EXPECT_EQ(ticks.afterWork, 500u);
    EXPECT_EQ(ticks.afterFrame, 530u);
}

TEST_F(LockstepTest, WhenNoThreadCanPresentAScriptStillReachesItsClose) {
    // No game thread at all: the clock runs on real time, the script's wait
    // ends and its close ends the loop.
    Reset(Lockstep(), 0);
    auto parsed = mowra::platform::ParseScript("wait 200\nclose\n", "s", 240, 320);
    mowra::platform::StartScriptWhenWindowExists(parsed, [](const mowra::Error& e) { ADD_FAILURE() << e.message; });
    HWND window = CreateGameWindow();
    const DWORD start = GetTickCount();
    RunMessageLoop(window);
    EXPECT_GE(GetTickCount() - start, 200u);
}

}  // namespace
}  // namespace platform_test
