// A fresh headless device per test, and a window that records its messages.
#pragma once

#include "platform/device.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform_test {

struct Recorded {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::mutex recordedMutex;
inline std::vector<Recorded> recorded;

inline LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(recordedMutex);
        recorded.push_back({message, wParam, lParam});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { reset(mowra::device::Settings{}); }

    void reset(const mowra::device::Settings& settings, DWORD startTick = 0) {
        mowra::device::resetForTests(settings, startTick);
        std::lock_guard lock(recordedMutex);
        recorded.clear();
    }

    // The game's window: class registered, one top-level window.
    HWND createWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingProcedure;
        wc.lpszClassName = L"TestClass";
        if (RegisterClassW(&wc) == 0) ADD_FAILURE() << "RegisterClassW failed";
        HWND w = CreateWindowExW(0, L"TestClass", L"Test", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        if (w == nullptr) ADD_FAILURE() << "CreateWindowExW failed";
        return w;
    }

    // Dispatches every waiting message and returns what the window procedure saw.
    std::vector<Recorded> drain(HWND window) {
        MSG msg;
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::lock_guard lock(recordedMutex);
        auto out = recorded;
        recorded.clear();
        return out;
    }

    static std::string tempPath(const std::string& name) {
        return ::testing::TempDir() + "mowra_platform_" + std::to_string(getpid()) + "_" + name;
    }
};

}  // namespace platform_test
