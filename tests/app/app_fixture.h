// A fresh emulated device and application state for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/input.h"
#include "gfx/display.h"
#include "platform/device.h"

// A device whose presents do not wait for the display's refresh.
inline mowra::device::Settings Unpaced() {
    mowra::device::Settings s;
    s.frameMs = 0;
    return s;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { Start(Unpaced()); }
    void TearDown() override { GXCloseDisplay(); }

    static void Start(const mowra::device::Settings& settings, DWORD startTick = 1000) {
        GXCloseDisplay();
        mowra::device::ResetForTests(settings, startTick);
        App.instance = nullptr;
        App.showCommand = SW_SHOW;
        App.mainWindow = nullptr;
        App.windowCreated.store(0);
        App.savedOrientation = -1;
        App.previousTick = 0;
        App.clockOrigin = 0;
    }

    // One pass of the game as the device sees it: the main thread samples its
    // input and goes back to waiting (Sleep), then a frame is presented.
    static void Pass() {
        PumpInput();
        Sleep(0);
        EndFrame();
    }

    // Enough passes for the device to deliver what it holds back (each
    // press and release lasts a pass), then a last sample.
    static void Settle() {
        for (int i = 0; i < 3; ++i) Pass();
        PumpInput();
    }

    // CreateMainWindow, with the message boxes it shows.
    static int CreateWindowCapturing(std::string* messages = nullptr) {
        testing::internal::CaptureStderr();
        const int result = CreateMainWindow(kWindowTitle);
        const std::string out = testing::internal::GetCapturedStderr();
        if (messages != nullptr) *messages = out;
        return result;
    }
};
