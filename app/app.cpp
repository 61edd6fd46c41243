#include "app/app.h"

#include <cstdint>
#include <cstdlib>

#include "app/input.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/screen.h"

AppState App;

namespace {

constexpr wchar_t kCoreLibrary[] = L"coredll.dll";

// One call of ChangeDisplaySettingsEx through a fresh run-time lookup. False
// when the device has no such entry point (nothing was called).
bool ChangeDisplaySettings(DEVMODEW& mode, DWORD flags, LONG& result) {
    HMODULE library = LoadLibraryW(kCoreLibrary);
    if (library == nullptr) {
        return false;
    }
    auto change = reinterpret_cast<ChangeDisplaySettingsExProc>(GetProcAddress(library, "ChangeDisplaySettingsEx"));
    if (change != nullptr) {
        result = change(nullptr, &mode, nullptr, flags, nullptr);
    }
    FreeLibrary(library);
    return change != nullptr;
}

// The mode is both request and reply: it is cleared and filled here, and a query leaves its answer
// in it. A missing entry point and a refused change both come back as false.
bool SettingsCall(DWORD fields, DWORD orientation, DWORD flags, DEVMODEW& mode) {
    mode = {};
    mode.dmSize = sizeof(mode);
    mode.dmFields = fields;
    mode.dmDisplayOrientation = orientation;
    LONG result = DISP_CHANGE_FAILED;
    return ChangeDisplaySettings(mode, flags, result) && result == DISP_CHANGE_SUCCESSFUL;
}

// Does the device let us ask for and change the orientation?
bool OrientationSupported() {
    DEVMODEW mode;
    return SettingsCall(DM_DISPLAYQUERYORIENTATION, 0, CDS_TEST, mode);
}

}  // namespace

void InitDisplayOrientation() {
    // Cleared first, so that each early return below leaves RestoreDisplayOrientation with nothing
    // to do.
    App.savedOrientation = -1;
    if (!OrientationSupported()) {
        return;
    }
    DEVMODEW current;
    // With CDS_TEST nothing changes on the display; the call overwrites the 0 passed in with the
    // current orientation.
    if (!SettingsCall(DM_DISPLAYORIENTATION, 0, CDS_TEST, current)) {
        return;
    }
    App.savedOrientation = static_cast<int>(current.dmDisplayOrientation);
    DEVMODEW portrait;
    SettingsCall(DM_DISPLAYORIENTATION, DMDO_0, CDS_RESET, portrait);
}

void RestoreDisplayOrientation() {
    if (App.savedOrientation == -1 || !OrientationSupported()) {
        return;
    }
    DEVMODEW mode;
    SettingsCall(DM_DISPLAYORIENTATION, static_cast<DWORD>(App.savedOrientation), CDS_RESET, mode);
}

void GrabHardwareKeys(HWND window) {
    HMODULE library = LoadLibraryW(kCoreLibrary);
    if (library == nullptr) {
        return;
    }
    auto unregister = reinterpret_cast<UnregisterFunc1Proc>(GetProcAddress(library, "UnregisterFunc1"));
    if (unregister != nullptr) {
        // Take the application buttons from the shell while the game runs.
        for (UINT key = 0xC1; key <= 0xCF; ++key) {
            // The shell's claim has to go first, since RegisterHotKey fails for a combination that
            // is already registered. The key code doubles as the hot key's id.
            unregister(MOD_WIN, key);
            RegisterHotKey(window, static_cast<int>(key), MOD_WIN | MOD_KEYUP, key);
        }
    }
    FreeLibrary(library);
}

int CreateMainWindow(const wchar_t* title) {
    WNDCLASSW& wc = App.windowClass;
    wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = App.instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClassName;
    RegisterClassW(&wc);

    App.mainWindow =
        CreateWindowExW(0, kWindowClassName, title, WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                        GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, App.instance, nullptr);
    SHFullScreen(App.mainWindow, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
    GrabHardwareKeys(App.mainWindow);
    ShowWindow(App.mainWindow, App.showCommand);
    SetForegroundWindow(App.mainWindow);
    UpdateWindow(App.mainWindow);
    SetFocus(App.mainWindow);

    App.windowCreated.store(1, std::memory_order_relaxed);
    if (GXOpenDisplay(App.mainWindow, GX_FULLSCREEN) == 0) {
        MessageBoxW(nullptr, L"-1", nullptr, MB_OK);
        return kStartNoDisplay;
    }
    DisplayProperties = GXGetDisplayProperties();
    if (CheckVideoMode() == 0) {
        MessageBoxW(nullptr, L"-2", nullptr, MB_OK);
        return kStartBadPixelFormat;
    }
    GXSetKeyGrabber(GrabHardwareKeys);
    GXOpenInput();
    const GXKeyList keys = GXGetDefaultKeys(GX_NORMALKEYS);
    const std::uint16_t codes[9] = {static_cast<std::uint16_t>(keys.vkUp),   static_cast<std::uint16_t>(keys.vkDown),
                                    static_cast<std::uint16_t>(keys.vkLeft), static_cast<std::uint16_t>(keys.vkRight),
                                    static_cast<std::uint16_t>(keys.vkA),    static_cast<std::uint16_t>(keys.vkB),
                                    static_cast<std::uint16_t>(keys.vkC),    static_cast<std::uint16_t>(keys.vkStart),
                                    static_cast<std::uint16_t>(VK_ACTION)};
    SetKeyCodes(codes);
    ResetInput();
    GXSetViewport(0, kScreenHeight, 0, 0);
    CreateBuiltinFont();
    DrawLoadingFrame();
    return kStartOk;
}

void ShutdownApp() {
    // The game thread may still be drawing: nothing it uses is released here.
    std::exit(0);
}

void RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        MessageTick();
    }
}

int MessageTick() {
    if (App.windowCreated.load(std::memory_order_relaxed) == 0) {
        return -1;
    }
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps.
    const DWORD delta = now - App.previousTick;
    if (delta < 20) {
        // Let about 15 ms pass since the previous tick. Signed distance, so a
        // clock that jumps past the target ends the wait instead of wrapping.
        const DWORD target = GetTickCount() - delta + 20;
        // With delta 8 the target lies 12 ms ahead, and the loop stops once 5 ms remain: 7 ms
        // waited, 15 since the previous tick.
        while (static_cast<std::int32_t>(target - GetTickCount()) > 5) {
            Sleep(1);
        }
    }
    // Read again after the wait and before the work, so the input pass and the sleep below count
    // towards the next delta.
    App.previousTick = GetTickCount();
    PumpInput();
    Sleep(30);
    return 1;
}

void StartClock() {
    App.clockOrigin = GetTickCount();
    // Sharing one reading makes the first MessageTick measure from the clock's start.
    App.previousTick = App.clockOrigin;
}

DWORD ElapsedMs() { return GetTickCount() - App.clockOrigin; }
