// Display layer over a DIB section, pixel-format check, and the frame cycle.
#include "gfx/display.h"

#include <atomic>
#include <cstring>

#include "gfx/font.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

GXDisplayProperties DisplayProperties{};
std::uint8_t* BackBuffer = nullptr;
std::uint32_t BackBufferSize = 0;
int PixelCount = kScreenPixels;
std::uint8_t* DrawTarget = nullptr;

namespace {

// A BITMAPINFO with room for the three colour masks of BI_BITFIELDS.
struct BitmapInfoWithMasks {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

struct DisplayLayer {
    HWND window = nullptr;
    HBITMAP dib = nullptr;
    void* bits = nullptr;
    BitmapInfoWithMasks info{};
    GXDisplayProperties properties{};
    DWORD viewportTop = 0;
    DWORD viewportLines = kScreenHeight;
    // Written by the window procedure, read by the game thread.
    std::atomic<bool> suspended{false};
    void (*grabKeys)(HWND) = nullptr;
};

DisplayLayer display;

struct FrameStatistic {
    int thisSecond = 0;
    int lastSecond = 0;
    DWORD stamp = 0;
    bool periodOpen = false;
};

FrameStatistic frames;
void* screenPointer = nullptr;

void Complain(const wchar_t* text, const wchar_t* caption = L"GXOpenDisplay") {
    MessageBoxW(nullptr, text, caption, MB_OK);
}

bool IsOpen() { return display.window != nullptr; }

void MarkClosed() {
    if (display.dib != nullptr) {
        DeleteObject(display.dib);
    }
    display.window = nullptr;
    display.dib = nullptr;
    display.bits = nullptr;
    display.info = {};
}

// A failed open leaves nothing behind: no window, no section, no DC.
int FailOpen(HDC dc) {
    if (dc != nullptr) {
        ReleaseDC(display.window, dc);
    }
    MarkClosed();
    return 0;
}

// Where GXEndDraw puts the buffer in the client area: doubled and centred
// when the client is at least twice the buffer's height, else 1:1 at the
// top-left corner. Signed halving keeps a client narrower than the doubled
// width centred instead of far away.
struct Placement {
    int left;
    int top;    // of the buffer's top row, in client pixels
    int scale;  // 1 or 2
};

Placement PlacementIn(const RECT& client) {
    if (2 * kScreenHeight > client.bottom) {
        return {0, 0, 1};
    }
    return {(client.right - 2 * kScreenWidth) / 2, (client.bottom - 2 * kScreenHeight) / 2, 2};
}

DWORD FormatOf(int bitsPerPixel, DWORD compression, DWORD greenMask) {
    if (bitsPerPixel == 16) {
        if (compression == BI_BITFIELDS && greenMask == 0x00F0) {
            return kfDirect444;
        }
        if (compression == BI_BITFIELDS && greenMask == 0x07E0) {
            return kfDirect565;
        }
        return kfDirect555;
    }
    return bitsPerPixel == 32 ? kfDirect888 : kfDirect;
}

}  // namespace

int GXOpenDisplay(HWND window, DWORD /*flags*/) {
    if (IsOpen()) {
        MarkClosed();
        Complain(L"A window is already opened.");
        return 0;
    }
    // Without a window, a device context or pixel memory the frame cycle could
    // only crash later: each of those fails the open once its message is shown.
    if (window == nullptr) {
        Complain(L"hWnd == NULL");
        return 0;
    }
    display.window = window;
    HDC dc = GetDC(window);
    if (dc == nullptr) {
        Complain(L"GetDC() == NULL");
        return FailOpen(nullptr);
    }

    DIBSECTION probed{};
    HBITMAP probe = CreateCompatibleBitmap(dc, 10, 10);
    if (probe == nullptr) {
        Complain(L"CreateCompatibleBitmap()==NULL");
    } else {
        GetObjectW(probe, sizeof(probed), &probed);
        DeleteObject(probe);
    }
    const int depth = probed.dsBm.bmBitsPixel;
    const DWORD compression = probed.dsBmih.biCompression;

    display.properties = {static_cast<DWORD>(kScreenWidth),
                          static_cast<DWORD>(kScreenHeight),
                          1,
                          kScreenWidth,
                          depth,
                          FormatOf(depth, compression, probed.dsBitfields[1])};

    display.info = {};
    display.info.header.biSize = sizeof(BITMAPINFOHEADER);
    display.info.header.biWidth = kScreenWidth;
    display.info.header.biHeight = kScreenHeight;  // positive: bottom-up rows
    display.info.header.biPlanes = 1;
    display.info.header.biBitCount = static_cast<WORD>(depth);
    display.info.header.biCompression = depth == 32 ? BI_RGB : compression;
    if (compression == BI_BITFIELDS) {
        std::memcpy(display.info.masks, probed.dsBitfields, sizeof(display.info.masks));
    }

    display.bits = nullptr;
    display.dib = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&display.info), DIB_RGB_COLORS,
                                   &display.bits, nullptr, 0);
    if (display.bits == nullptr) {
        Complain(L"GX_pixel_buffer==NULL", nullptr);
    }
    if (display.dib == nullptr) {
        Complain(L"Can't create a bitmap surface");
        return FailOpen(dc);
    }
    if (display.bits == nullptr) {
        return FailOpen(dc);
    }
    ReleaseDC(window, dc);
    GXSetViewport(0, kScreenHeight, 0, 0);
    return 1;
}

int GXCloseDisplay() {
    const bool wasOpen = IsOpen();
    MarkClosed();
    display.suspended.store(false, std::memory_order_relaxed);
    return wasOpen ? 1 : 0;
}

GXDisplayProperties GXGetDisplayProperties() { return display.properties; }

void* GXBeginDraw() { return IsOpen() ? display.bits : nullptr; }

int GXEndDraw() {
    if (!IsOpen()) {
        return 0;
    }
    if (display.suspended.load(std::memory_order_relaxed)) {
        Sleep(50);  // the frame is still presented, only later
    }
    RECT client{};
    GetClientRect(display.window, &client);
    HDC windowDc = GetDC(display.window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    if (memoryDc == nullptr) {
        ReleaseDC(display.window, windowDc);
        return 0;
    }
    SelectObject(memoryDc, display.dib);
    const int top = static_cast<int>(display.viewportTop);
    const int lines = static_cast<int>(display.viewportLines);
    const Placement at = PlacementIn(client);
    if (at.scale == 1) {
        BitBlt(windowDc, 0, 0, kScreenWidth, lines, memoryDc, 0, top, SRCCOPY);
    } else {
        StretchBlt(windowDc, at.left, at.top + 2 * top, 2 * kScreenWidth, 2 * lines, memoryDc, 0, top, kScreenWidth,
                   lines, SRCCOPY);
    }
    DeleteDC(memoryDc);
    ReleaseDC(display.window, windowDc);
    // The paint message wakes the main thread, which then samples the input.
    InvalidateRect(display.window, nullptr, TRUE);
    PostMessageW(display.window, WM_PAINT, 0, 0);
    return 1;
}

int GXOpenInput() {
    if (!IsOpen()) {
        return 0;
    }
    if (display.grabKeys != nullptr) {
        display.grabKeys(display.window);
    }
    return 1;
}

void GXSetKeyGrabber(void (*grab)(HWND window)) { display.grabKeys = grab; }

GXKeyList GXGetDefaultKeys(int /*options*/) {
    GXKeyList keys{};
    keys.vkUp = VK_UP;
    keys.vkDown = VK_DOWN;
    keys.vkLeft = VK_LEFT;
    keys.vkRight = VK_RIGHT;
    keys.vkA = VK_APP3;
    keys.vkB = VK_APP4;
    keys.vkC = VK_APP1;
    keys.vkStart = VK_APP2;
    return keys;
}

int GXSuspend() {
    if (!IsOpen()) {
        return 0;
    }
    display.suspended.store(true, std::memory_order_relaxed);
    return 1;
}

int GXResume() {
    if (!IsOpen()) {
        return 0;
    }
    display.suspended.store(false, std::memory_order_relaxed);
    return 1;
}

bool GXIsSuspended() { return display.suspended.load(std::memory_order_relaxed); }

POINT GXClientToBuffer(int clientX, int clientY) {
    RECT client{};
    if (!IsOpen() || !GetClientRect(display.window, &client)) {
        return {clientX, clientY};
    }
    const Placement at = PlacementIn(client);
    // Floor division, so a position just left of or above the picture maps
    // outside it rather than onto its first column or row.
    auto unscale = [&](int v, int origin) {
        const int d = v - origin;
        return d >= 0 ? d / at.scale : -((-d + at.scale - 1) / at.scale);
    };
    return {unscale(clientX, at.left), unscale(clientY, at.top)};
}

int GXSetViewport(DWORD top, DWORD height, DWORD, DWORD) {
    if (!IsOpen()) {
        return 0;
    }
    const DWORD displayHeight = kScreenHeight;
    if (top >= displayHeight) {
        top = displayHeight - 1;
    }
    if (top + height >= displayHeight || top + height < top) {
        height = displayHeight - top;
    }
    display.viewportTop = top;
    display.viewportLines = height;
    return 1;
}

int CheckVideoMode() {
    const GXDisplayProperties& p = DisplayProperties;
    if (p.cBPP == 16) {
        if ((p.ffFormat & kfDirect555) != 0) {
            InstallPixelOps(kfDirect555);
        } else if ((p.ffFormat & kfDirect565) != 0) {
            InstallPixelOps(kfDirect565);
        } else {
            MessageBoxW(nullptr, L"Incompatible 16bits native video mode format.", nullptr, MB_OK);
            return 0;
        }
    } else if (p.cBPP == 32) {
        if (p.ffFormat != kfDirect888) {
            MessageBoxW(nullptr, L"Incompatible 32bits native video mode format.", nullptr, MB_OK);
            return 0;
        }
        InstallPixelOps(kfDirect888);
    } else {
        MessageBoxW(nullptr, L"Incompatible native video mode format.", nullptr, MB_OK);
        return 0;
    }
    const std::uint32_t size = p.cxWidth * p.cyHeight * static_cast<DWORD>(p.cBPP) / 8;
    // Kept until the process ends (the game thread may draw while it exits);
    // only a second check with another size replaces it.
    if (BackBuffer == nullptr || size != BackBufferSize) {
        delete[] BackBuffer;
        BackBuffer = new std::uint8_t[size]();
    }
    BackBufferSize = size;
    DrawTarget = BackBuffer;
    PixelCount = static_cast<int>(p.cxWidth * p.cyHeight);
    frames = {};
    return 1;
}

std::uint8_t* BeginFrame() {
    screenPointer = GXBeginDraw();
    DrawTarget = BackBuffer;
    return BackBuffer;
}

void EndFrame() {
    frames.thisSecond += 1;
    // Wrapping difference: the clock may pass 2^32. The first frame always
    // closes a period, so the rate reads 1 right after it.
    const DWORD now = GetTickCount();
    if (!frames.periodOpen || now - frames.stamp > 1000) {
        frames.periodOpen = true;
        frames.stamp = now;
        frames.lastSecond = frames.thisSecond;
        frames.thisSecond = 0;
    }
    if (screenPointer != nullptr && BackBuffer != nullptr) {
        std::memcpy(screenPointer, BackBuffer, BackBufferSize);
    }
    GXEndDraw();
}

void ClearScreen(int r, int g, int b) {
    if (DrawTarget != nullptr) {
        PixelOps.PixFill(DrawTarget, PixelCount, r, g, b);
    }
}

void DrawLoadingFrame() {
    BeginFrame();
    if (BackBuffer == nullptr) {
        return;  // no accepted format, nothing to draw with
    }
    PixelOps.PixFill(BackBuffer, PixelCount, 0, 0, 0);
    if (Fonts[0] != nullptr) {
        DrawText(*Fonts[0], 0, 0, "Loading...");
    }
    EndFrame();
}

int FrameRate() { return frames.lastSecond; }
