// What the parts of the device share with one another (never seen by the game).
#pragma once

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/pixel_format.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mowra::platform {

// ---------------------------------------------------------------- settings
// Installs settings (program start, tests). Earlier settings stay readable.
void InstallSettings(const device::Settings& settings);
// Starts the device afresh with these settings: no windows, DCs, bitmaps or
// key state, a black screen, the clock at startTick.
void StartDevice(const device::Settings& settings, DWORD startTick);

// -------------------------------------------------------------------- keys
void ResetKeys();
// The hardware state GetAsyncKeyState reports: down now, and (on a press)
// pressed since the last query.
void SetKeyState(int virtualKey, bool down);

// ------------------------------------------------------------------ screen
// The pixel layout of the device's display (MOWRA_PIXEL_FORMAT).
PixelLayout DeviceLayout();

// A window's presented screen, in the display's own pixel layout, rows top
// to bottom (all zero, black, at first). Shared by the window, its device
// contexts and the device (for shots after the window is gone). Converted to
// RGB only for shots and where the desktop window cannot show the layout.
struct ScreenFrame {
    ScreenFrame(int w, int h, const PixelLayout& pixelLayout)
        : width(w),
          height(h),
          layout(pixelLayout),
          stride(RowStride(w, pixelLayout.bitsPerPixel)),
          pixels(stride * static_cast<std::size_t>(h), 0) {}
    const int width;
    const int height;
    const PixelLayout layout;
    const std::size_t stride;  // bytes per row
    std::mutex mutex;
    std::vector<std::uint8_t> pixels;  // guarded by mutex
    bool dirty = false;                // guarded by mutex: changed since last shown

    // Callers hold the mutex.
    std::uint8_t* Row(int y) { return pixels.data() + stride * static_cast<std::size_t>(y); }
    std::vector<std::uint8_t> Rgb();  // RGB bytes, rows top to bottom
};

// Presents a frame: `draw` writes the new picture with the frame's mutex
// held. Paced like a real display (or, in lockstep, moving the clock on by
// one frame), counted, and shown by the desktop window.
void PresentFrame(ScreenFrame& frame, const std::function<void(ScreenFrame&)>& draw);
// The frame of the main window (a black one before any window exists).
std::shared_ptr<ScreenFrame> PresentedScreen();
void SetPresentedScreen(std::shared_ptr<ScreenFrame> frame);
void ResetScreen();

// ----------------------------------------------------------------- threads
// SIGINT and SIGTERM, which close the program. Threads made by CreateThread
// start with them blocked.
sigset_t CloseSignals();

// ----------------------------------------------------------------- windows
void ResetWindows();
void ResetSystemState();
// The HINSTANCE the program's WinMain receives.
HINSTANCE ProgramInstance();

}  // namespace mowra::platform
