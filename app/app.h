// The application frame on the main thread: start-up, the main window, the
// message loop with its pacing, the engine clock and the end of the process.
#pragma once

#include <atomic>

#include "mowra_config.h"
#include "platform/win32.h"

inline constexpr wchar_t kWindowTitle[] = L"Mowra v" MOWRA_VERSION;
inline constexpr char kVersion[] = "v" MOWRA_VERSION;  // as the title shows it
inline constexpr wchar_t kWindowClassName[] = L"TamrixApp";

// Start-up results of CreateMainWindow.
constexpr int kStartOk = 0;
constexpr int kStartNoDisplay = -1;
constexpr int kStartBadPixelFormat = -2;
// WinMain's result when Windows Sockets cannot be started.
constexpr int kStartNoSockets = -101;

// Process-wide application state, written by the main thread during start-up.
struct AppState {
    HINSTANCE instance = nullptr;
    int showCommand = SW_SHOW;
    HWND mainWindow = nullptr;
    WNDCLASSW windowClass{};
    // Set just before the display is opened; MessageTick idles while it is 0.
    std::atomic<int> windowCreated{0};
    // -1 when start-up did not change the orientation, else the one it replaced.
    int savedOrientation = -1;
    DWORD previousTick = 0;  // GetTickCount of the last MessageTick pass
    // Set by StartClock before the game thread starts; read by it afterwards.
    DWORD clockOrigin = 0;
};

extern AppState App;

// Saves the current display orientation and turns the display to portrait,
// when the device can.
void InitDisplayOrientation();
// Puts back the orientation InitDisplayOrientation replaced, if any.
void RestoreDisplayOrientation();
// Claims the hardware application buttons as hot keys of the window, when the
// device can.
void GrabHardwareKeys(HWND window);
// kStartOk, kStartNoDisplay or kStartBadPixelFormat (after its message box).
int CreateMainWindow(const wchar_t* title);
// Ends the process with exit status 0; does not return.
[[noreturn]] void ShutdownApp();
// Dispatches the main thread's messages until the quit message.
void RunMessageLoop();
// Runs after every dispatched message: paces the main thread and samples the
// input. -1 while the window is not yet created, else 1.
int MessageTick();
void StartClock();
// Milliseconds since StartClock, wrapping at 2^32.
DWORD ElapsedMs();
