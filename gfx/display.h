// The screen: a display layer with the operations of the hand-held game
// display interface, implemented by us over a DIB section selected into the
// main window, plus the engine's back buffer and the frame cycle.
//
// Engine coordinates: x from the left edge, y upward from the bottom edge.
// The back buffer has bottom-up rows: pixel (x, y) is element y * 240 + x.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Display format flags (the native pixel formats share these values).
constexpr DWORD kfDirect = 0x20;
constexpr DWORD kfDirect555 = 0x40;
constexpr DWORD kfDirect565 = 0x80;
constexpr DWORD kfDirect888 = 0x100;
constexpr DWORD kfDirect444 = 0x200;

constexpr DWORD GX_FULLSCREEN = 0x01;
constexpr int GX_NORMALKEYS = 0x02;

struct GXDisplayProperties {
    DWORD cxWidth;
    DWORD cyHeight;
    LONG cbxPitch;  // in pixels, not bytes
    LONG cbyPitch;  // in pixels, not bytes
    LONG cBPP;
    DWORD ffFormat;
};

// Default key codes in the order Up, Down, Left, Right, A, B, C, Start; the
// points are always zero.
struct GXKeyList {
    SHORT vkUp;
    POINT ptUp;
    SHORT vkDown;
    POINT ptDown;
    SHORT vkLeft;
    POINT ptLeft;
    SHORT vkRight;
    POINT ptRight;
    SHORT vkA;
    POINT ptA;
    SHORT vkB;
    POINT ptB;
    SHORT vkC;
    POINT ptC;
    SHORT vkStart;
    POINT ptStart;
};
static_assert(sizeof(GXKeyList) == 96, "twelve bytes per key");

// ------------------------------------------------------------ display layer
// 1 when the display opened on `window`; 0 after a message box otherwise.
int GXOpenDisplay(HWND window, DWORD flags);
// Deletes the DIB section and marks the display closed; 1 if it was open.
int GXCloseDisplay();
GXDisplayProperties GXGetDisplayProperties();
// The DIB section's bits when open, else null.
void* GXBeginDraw();
// Presents the DIB section in the window: 1, or 0 when not open.
int GXEndDraw();
// Claims the hardware buttons through the grabber installed below: 1 when
// the display is open, else 0.
int GXOpenInput();
// The function that claims the hardware buttons for a window, handed over at
// start-up by the application frame (the display has no buttons of its own).
void GXSetKeyGrabber(void (*grab)(HWND window));
GXKeyList GXGetDefaultKeys(int options);
int GXSuspend();
int GXResume();
// Sets the presented rows, clamped to the display height.
int GXSetViewport(DWORD top, DWORD height, DWORD reserved1, DWORD reserved2);
// True while the window lacks the focus (read from any thread).
bool GXIsSuspended();
// Maps a position in the window's client area to the back buffer's pixel
// (x right, y down from the top), undoing the doubling and centring of a
// large screen. Positions beside the picture map outside 0..239 x 0..319.
POINT GXClientToBuffer(int clientX, int clientY);

// ------------------------------------------------------- engine screen state
// The display properties kept by start-up after the display opened.
extern GXDisplayProperties DisplayProperties;
extern std::uint8_t* BackBuffer;      // width x height native pixels, bottom-up rows
extern std::uint32_t BackBufferSize;  // bytes
extern int PixelCount;                // 76 800
extern std::uint8_t* DrawTarget;      // where drawing goes: the back buffer

// Accepts the display's pixel format, installs its pixel operations and
// allocates the back buffer: 1; otherwise a message box and 0.
int CheckVideoMode();
// Starts a frame: returns the back buffer to draw into.
std::uint8_t* BeginFrame();
// Counts the frame, copies the back buffer to the display and presents it.
void EndFrame();
// Fills the draw target with one colour (not presented).
void ClearScreen(int r, int g, int b);
// Presents a black frame with "Loading..." at the bottom-left corner.
void DrawLoadingFrame();
// Frames presented in the last completed second.
int FrameRate();
