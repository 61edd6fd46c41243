// The emulated device seen from outside the game: what tests and tools use to
// configure the device, drive its input and read its screen without an input
// script. The game itself never includes this header; it sees only win32.h.
//
// Typical test:
//
//     mowra::device::Settings s;              // headless, 240 x 320, 565
//     s.pixelFormat = mowra::device::PixelFormat::Rgb888;
//     mowra::device::ResetForTests(s);
//     ... create the window, draw, present with BitBlt ...
//     mowra::device::PenDown(10, 20);         // posts WM_LBUTTONDOWN
//     auto frame = mowra::device::PresentedFrame();
//
// Every function here is thread-safe unless it says otherwise.
#pragma once

#include "base/result.h"
#include "platform/win32.h"
#include "platform/winsock/device_network.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mowra::device {

// Whether the device shows a window (MOWRA_VIDEO). Which backend shows it is
// the build's: SDL's window on the desktop, the canvas in a web page.
enum class Video {
    Auto,          // a window when a display is reachable, else headless (resolved at program start)
    Window,        // a real window, played with the mouse (MOWRA_VIDEO=sdl)
    Headless,      // identical, minus the window
    Sdl = Window,  // the older name, still spelt by the settings parser
};

// The format of the device's display, as CreateCompatibleBitmap + GetObjectW report it.
enum class PixelFormat {
    Rgb565,    // 16 bpp, BI_BITFIELDS F800 / 07E0 / 001F
    Rgb555,    // 16 bpp, BI_RGB
    Rgb888,    // 32 bpp, BI_RGB
    Rgb444,    // 16 bpp, BI_BITFIELDS 0F00 / 00F0 / 000F
    Rgb24,     // 24 bpp, BI_RGB
    Indexed8,  // 8 bpp, BI_RGB
};

// The device settings. A program reads them from the MOWRA_* environment
// variables (see platform/README.md); a test sets them with resetForTests.
// The defaults are those of a test: headless, nothing scripted.
struct Settings {
    Video video = Video::Headless;
    int screenWidth = 240;
    int screenHeight = 320;
    int zoom = 2;  // sdl window zoom; input is mapped back
    PixelFormat pixelFormat = PixelFormat::Rgb565;
    double speed = 1.0;  // device clock runs this many times faster
    // Device ms between presented frames: presenting waits like a real
    // display. 0 (tests and benchmarks only) presents at once.
    int frameMs = 30;
    // Lockstep clock: the device clock advances frameMs per presented frame
    // instead of with real time, so a script gives the same frames on any
    // load (headless only).
    bool lockstep = false;
    std::string script;          // input script path, empty for none
    std::string finalShot;       // PNG written at process end, empty for none
    bool noSockets = false;      // the device lacks Winsock
    bool noOrientation = false;  // coredll lacks ChangeDisplaySettingsEx
    bool noHotkeys = false;      // coredll lacks UnregisterFunc1
    // The device's network: connections for one endpoint go to another, and
    // a connect unanswered this many real ms fails.
    std::vector<Winsock::NetRoute> netMap;
    int connectTimeoutMs = Winsock::kDefaultConnectTimeoutMs;
};

// The settings the device runs with: those it was started with (start,
// resetForTests), or before that the defaults above.
const Settings& DeviceSettings();

// Starts the device with these settings, as a program's main does once at
// start (platform/settings.h reads them): the screen, the clock, and the
// network, which the device hands to Winsock. Not thread-safe.
void Start(const Settings& settings);

// Forgets every window, window class, device context, bitmap, hot key, key
// state and recorded device state; the frame turns black; the clock restarts
// at startTick device milliseconds; the device then runs with these settings
// (Winsock too: sockets or none, the port map, the connect bound).
// Thread handles are forgotten, their threads keep running. Not thread-safe:
// call it while no other thread uses the platform (a test's SetUp).
void ResetForTests(const Settings& settings = Settings{}, DWORD startTick = 0);

// Makes GetTickCount read `tick` now; the clock goes on from there.
void SetTickCount(DWORD tick);

// ------------------------------------------------------------- the screen

// The presented screen: what the last blits into the main window left there,
// device-screen sized, RGB bytes, rows top to bottom. Black before anything
// was presented.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3

    // The pixel at (x, y), top-down, as 0xRRGGBB.
    std::uint32_t Pixel(int x, int y) const;
};

Frame PresentedFrame();

// Counts the blits that landed in a window's frame since the device started.
std::uint64_t PresentCount();

// Waits until PresentCount() exceeds `after`, at most timeoutMs real
// milliseconds. True when it did.
bool WaitForPresent(std::uint64_t after, int timeoutMs);

// Writes a frame as an RGB PNG: "cannot write 'PATH': why" on failure.
Result<void> WritePng(const std::string& path, const Frame& frame);

// ---------------------------------------------------------------- input

// The main window: the most recently created one still alive; null if none.
HWND MainWindow();

// Pen events as the SDL backend delivers them: screen pixels, x to the right,
// y down from the top-left corner (zoom already removed). They are posted to
// the main window as WM_LBUTTONDOWN / WM_MOUSEMOVE / WM_LBUTTONUP with the
// client position in lParam; coordinates are clamped to the screen.
void PenDown(int x, int y);
void PenMove(int x, int y);
void PenUp(int x, int y);

// Hardware keys by virtual key code (VK_UP ... VK_ACTION, VK_APP1 ...): the key
// state GetAsyncKeyState reports, plus WM_KEYDOWN / WM_KEYUP to the main window.
void KeyDown(int virtualKey);
void KeyUp(int virtualKey);

// WM_CLOSE to the main window, as closing the desktop window does.
void RequestClose();

// WM_SETFOCUS (true) or WM_KILLFOCUS (false) to the main window.
void ChangeFocus(bool focused);

// ------------------------------------------------- recorded device state

// The emulated display orientation (DMDO_0, DMDO_90, ...); starts at DMDO_0.
DWORD DisplayOrientation();
void SetDisplayOrientation(DWORD orientation);

// The flags of the last SHFullScreen call; 0 before any.
DWORD FullScreenFlags();

struct HotKey {
    HWND window;
    int id;
    UINT modifiers;
    UINT virtualKey;
};
// Hot keys registered with RegisterHotKey (one per window and id).
std::vector<HotKey> HotKeys();

// Virtual keys passed to coredll's UnregisterFunc1, in call order.
std::vector<UINT> UnregisteredKeys();

}  // namespace mowra::device
