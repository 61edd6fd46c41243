// A fresh emulated device and application state for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "gfx/display.h"
#include "platform/device.h"

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { Start(mowra::device::Settings{}); }
    void TearDown() override { GXCloseDisplay(); }

    static void Start(const mowra::device::Settings& settings, DWORD startTick = 1000) {
        GXCloseDisplay();
        mowra::device::resetForTests(settings, startTick);
        App.instance = nullptr;
        App.showCommand = SW_SHOW;
        App.mainWindow = nullptr;
        App.windowCreated.store(0);
        App.savedOrientation = -1;
        App.previousTick = 0;
        App.clockOrigin = 0;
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
