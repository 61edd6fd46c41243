#include "app/input.h"

#include <algorithm>
#include <atomic>

#include "app/app.h"
#include "gfx/display.h"
#include "gfx/screen.h"

namespace {

// Every item is written by the main thread and read by the game thread
// without a lock; relaxed atomics make that well defined.
struct InputState {
    std::atomic<std::uint8_t> penDown{0};
    std::atomic<int> rawX{kScreenWidth};
    std::atomic<int> rawY{kScreenHeight};
    // Before the first sample the pen reads as the raw start position
    // (240, 320) converts: the bottom-right pixel.
    std::atomic<int> penX{kScreenWidth - 1};
    std::atomic<int> penY{0};
    std::atomic<std::uint16_t> keyBits{0};
    std::uint16_t keyCodes[9] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_APP3, VK_APP4, VK_APP1, VK_APP2, VK_ACTION};
};

InputState input;

constexpr auto relaxed = std::memory_order_relaxed;

// The client position, taken back through the display's doubling and
// centring on a large screen, in logical pixels.
void RecordPen(LPARAM lParam) {
    const POINT p = GXClientToBuffer(LOWORD(lParam), HIWORD(lParam));
    input.rawX.store(p.x / kDisplayScale, relaxed);
    input.rawY.store(p.y / kDisplayScale, relaxed);
}

bool KeyIsDown(int index) { return GetAsyncKeyState(input.keyCodes[index]) != 0; }

std::uint16_t SampleKeys() {
    std::uint16_t bits = 0;
    if (KeyIsDown(0)) {
        bits |= kKeyUp;
    } else if (KeyIsDown(1)) {
        bits |= kKeyDown;
    }
    if (KeyIsDown(2)) {
        bits |= kKeyLeft;
    } else if (KeyIsDown(3)) {
        bits |= kKeyRight;
    }
    const std::uint16_t others[] = {kKeyA, kKeyB, kKeyC, kKeyStart, kKeyAction};
    for (int i = 0; i < 5; ++i) {
        if (KeyIsDown(4 + i)) {
            bits |= others[i];
        }
    }
    return bits;
}

}  // namespace

LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            input.penDown.store(1, relaxed);
            RecordPen(lParam);
            return 0;
        case WM_MOUSEMOVE:
            if (input.penDown.load(relaxed) == 1) {
                RecordPen(lParam);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            input.penDown.store(0, relaxed);
            RecordPen(lParam);
            return 0;
        case WM_SETFOCUS:
            GXResume();
            SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
            MoveWindow(window, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
            return 0;
        case WM_KILLFOCUS: GXSuspend(); return 0;
        case WM_CLOSE: ShutdownApp();
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void PumpInput() {
    MSG msg;
    while (PeekMessageW(&msg, App.mainWindow, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to handle: leave it for the message loop to end on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Built whole and stored once, so a reader never sees half a sample.
    input.keyBits.store(SampleKeys(), relaxed);
    const int x = input.rawX.load(relaxed);
    const int y = kScreenHeight - input.rawY.load(relaxed);
    input.penX.store(std::clamp(x, 0, kScreenWidth - 1), relaxed);
    input.penY.store(std::clamp(y, 0, kScreenHeight - 1), relaxed);
}

int GetPenX() { return input.penX.load(relaxed); }
int GetPenY() { return input.penY.load(relaxed); }
int IsPenDown() { return input.penDown.load(relaxed); }
std::uint16_t GetKeyBits() { return input.keyBits.load(relaxed); }

void ResetInput() {
    input.keyBits.store(0, relaxed);
    input.rawX.store(kScreenWidth, relaxed);
    input.rawY.store(kScreenHeight, relaxed);
    input.penX.store(kScreenWidth - 1, relaxed);
    input.penY.store(0, relaxed);
    input.penDown.store(0, relaxed);
}

void SetKeyCodes(const std::uint16_t (&codes)[9]) { std::copy(codes, codes + 9, input.keyCodes); }
