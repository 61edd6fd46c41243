// A game object without a window: the back buffer is a plain array, the
// device clock is set by the test, and the pen is fed through the window
// procedure and sampled as the main thread would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/app.h"
#include "app/input.h"
#include "game/game.h"
#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"
#include "platform/device.h"

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        mowra::device::ResetForTests(mowra::device::Settings{}, 0);
        App.clockOrigin = 0;
        ASSERT_TRUE(InstallPixelOps(kfDirect565));
        screen_.assign(kScreenPixels, 0);
        BackBuffer = reinterpret_cast<std::uint8_t*>(screen_.data());
        BackBufferSize = kScreenPixels * 2;
        DrawTarget = BackBuffer;
        ResetInput();
        PumpInput();
    }
    void TearDown() override {
        BackBuffer = nullptr;
        DrawTarget = nullptr;
    }

    // Device time in ms since the clock started.
    void SetTime(DWORD ms) { mowra::device::SetTickCount(ms); }

    // The pen in engine coordinates (y up), delivered and sampled.
    static LPARAM Client(int x, int y) { return MAKELPARAM(x, kScreenHeight - y); }
    void PenDown(int x, int y) {
        MainWndProc(nullptr, WM_LBUTTONDOWN, 0, Client(x, y));
        PumpInput();
    }
    void PenUp(int x, int y) {
        MainWndProc(nullptr, WM_LBUTTONUP, 0, Client(x, y));
        PumpInput();
    }

    std::uint16_t At(int x, int y) const { return screen_[static_cast<std::size_t>(y) * kScreenWidth + x]; }
    void ClearScreenBuffer() { std::fill(screen_.begin(), screen_.end(), 0); }

    std::vector<std::uint16_t> screen_;
};

// A one-colour opaque picture of w x h pixels.
inline CSurface* SolidPicture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* s = new CSurface;
    InitSurface(*s, w, h, 0);
    s->image.width = static_cast<std::uint32_t>(w);
    s->image.height = static_cast<std::uint32_t>(h);
    for (int i = 0; i < w * h; ++i) s->image.rgba.insert(s->image.rgba.end(), {r, g, b, 255});
    return s;
}
