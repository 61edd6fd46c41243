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

inline LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(recordedMutex);
        recorded.push_back({message, wParam, lParam});
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Presents one frame into the window (a 1 x 1 blit), as a game pass ends.
inline void PresentFrame(HWND window) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    SelectObject(memory, dib);
    BitBlt(windowDc, 0, 0, 1, 1, memory, 0, 0, SRCCOPY);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    DeleteObject(dib);
}

// Settings whose presents do not wait for the display's refresh.
inline mowra::device::Settings UnpacedSettings() {
    mowra::device::Settings s;
    s.frameMs = 0;
    return s;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(UnpacedSettings()); }

    void Reset(const mowra::device::Settings& settings, DWORD startTick = 0) {
        mowra::device::ResetForTests(settings, startTick);
        std::lock_guard lock(recordedMutex);
        recorded.clear();
    }

    // The game's window: class registered, one top-level window.
    HWND CreateWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProcedure;
        wc.lpszClassName = L"TestClass";
        if (RegisterClassW(&wc) == 0) ADD_FAILURE() << "RegisterClassW failed";
        HWND w = CreateWindowExW(0, L"TestClass", L"Test", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        if (w == nullptr) ADD_FAILURE() << "CreateWindowExW failed";
        return w;
    }

    // Dispatches every waiting message and returns what the window procedure saw.
    std::vector<Recorded> Drain(HWND window) {
        MSG msg;
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::lock_guard lock(recordedMutex);
        auto out = recorded;
        recorded.clear();
        return out;
    }

    // One pass of a game, as the device sees it: the window thread handles
    // its input and goes back to waiting, then a frame is presented (the game
    // reads its input right after). Returns what the window procedure saw.
    std::vector<Recorded> Pass(HWND window) {
        auto seen = Drain(window);
        Sleep(0);  // back to waiting: what it took has been handled
        PresentFrame(window);
        return seen;
    }

    // The messages of `count` passes, in order.
    std::vector<Recorded> RunPasses(HWND window, int count) {
        std::vector<Recorded> all;
        for (int i = 0; i < count; ++i) {
            auto seen = Pass(window);
            all.insert(all.end(), seen.begin(), seen.end());
        }
        return all;
    }

    static std::string TempPath(const std::string& name) {
        return ::testing::TempDir() + "mowra_platform_" + std::to_string(getpid()) + "_" + name;
    }
};

}  // namespace platform_test
