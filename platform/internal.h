// What the parts of the device share with one another (never seen by the game).
#pragma once

#include "platform/device.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mowra::platform {

// ---------------------------------------------------------------- settings
// Installs settings (program start, tests). Earlier settings stay readable.
void installSettings(const device::Settings& settings);
// Starts the device afresh with these settings: no windows, DCs, bitmaps or
// key state, a black screen, the clock at startTick.
void startDevice(const device::Settings& settings, DWORD startTick);

// ------------------------------------------------------------------- clock
void resetClock(double speed, DWORD startTick);
// Real time that passes for `deviceMs` device milliseconds at the current speed.
std::chrono::nanoseconds realDuration(DWORD deviceMs);

// -------------------------------------------------------------------- keys
void resetKeys();

// ------------------------------------------------------------------ screen
// A window's presented screen, RGB rows top to bottom. Shared by the window,
// its device contexts and the device (for shots after the window is gone).
struct ScreenFrame {
    ScreenFrame(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0) {}
    const int width;
    const int height;
    std::mutex mutex;
    std::vector<std::uint8_t> rgb;  // guarded by mutex
    bool dirty = false;             // guarded by mutex: changed since last shown
};

// Marks a frame as presented: counts it, wakes waiters and the video backend.
void framePresented(ScreenFrame& frame);
// The frame of the main window (a black one before any window exists).
std::shared_ptr<ScreenFrame> presentedScreen();
void setPresentedScreen(std::shared_ptr<ScreenFrame> frame);
void resetScreen();

// ----------------------------------------------------------------- windows
void resetWindows();
void resetSystemState();
// The HINSTANCE the program's WinMain receives.
HINSTANCE programInstance();

}  // namespace mowra::platform
