// The frame cycle and a full-screen blend in each native format, on the
// emulated device: headless, and in a desktop window (needs a display).
//
//   bench_frame                         Google Benchmark timings
//   bench_frame --fixed CASE N          runs CASE exactly N times, for callgrind
//                                       (CASE: cycle555 cycle565 cycle888
//                                        window555 window565 window888
//                                        blend555 blend565 blend888)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"
#include "platform/device.h"

namespace {

using mowra::device::PixelFormat;

bool OpenScreen(PixelFormat format, bool desktop) {
    GXCloseDisplay();
    mowra::device::Settings settings;
    settings.pixelFormat = format;
    settings.frameMs = 0;  // the cost of a frame, not the display's pacing
    if (desktop) settings.video = mowra::device::Video::Sdl;
    mowra::device::ResetForTests(settings);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"FrameBench";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"FrameBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window == nullptr || GXOpenDisplay(window, GX_FULLSCREEN) == 0) return false;
    DisplayProperties = GXGetDisplayProperties();
    return CheckVideoMode() == 1;
}

// The presented frame posts a paint message each time; drain them so the
// queue stays small, as the main thread does. In a desktop window this is
// also where the window thread shows the new frame.
void DrainMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void FrameCycle(int i) {
    std::uint8_t* buffer = BeginFrame();
    PixelOps.PixFill(buffer, PixelCount, i & 0xFF, 0x80, 0x40);
    EndFrame();
    DrainMessages();
}

template <typename Pixel>
void BlendScreen(int i) {
    auto* pixels = reinterpret_cast<Pixel*>(DrawTarget);
    const std::uint32_t src = PixelOps.PixRGB(200, 100, 50);
    for (int p = 0; p < PixelCount; ++p) {
        pixels[p] = static_cast<Pixel>(PixelOps.PixBlend(pixels[p], src, (p + i) & 0xFF));
    }
    benchmark::DoNotOptimize(pixels[0]);
}

void FullScreenBlend(int i) {
    if (BytesPerPixel == 4) {
        BlendScreen<std::uint32_t>(i);
    } else {
        BlendScreen<std::uint16_t>(i);
    }
}

struct Case {
    const char* name;
    PixelFormat format;
    void (*body)(int);
    bool window = false;
};

const Case kCases[] = {
    {"cycle555", PixelFormat::Rgb555, FrameCycle},        {"cycle565", PixelFormat::Rgb565, FrameCycle},
    {"cycle888", PixelFormat::Rgb888, FrameCycle},        {"window555", PixelFormat::Rgb555, FrameCycle, true},
    {"window565", PixelFormat::Rgb565, FrameCycle, true}, {"window888", PixelFormat::Rgb888, FrameCycle, true},
    {"blend555", PixelFormat::Rgb555, FullScreenBlend},   {"blend565", PixelFormat::Rgb565, FullScreenBlend},
    {"blend888", PixelFormat::Rgb888, FullScreenBlend},
};

bool HaveDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

void RunCase(benchmark::State& state, const Case* c) {
    if (!OpenScreen(c->format, c->window)) {
        state.SkipWithError("the display did not open");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        c->body(i++);
    }
    state.SetItemsProcessed(state.iterations() * kScreenPixels);
}

int RunFixed(const char* name, int iterations) {
    for (const Case& c : kCases) {
        if (std::strcmp(c.name, name) != 0) continue;
        if (!OpenScreen(c.format, c.window)) {
            std::fprintf(stderr, "the display did not open\n");
            return 1;
        }
        for (int i = 0; i < iterations; ++i) c.body(i);
        return 0;
    }
    std::fprintf(stderr, "unknown case %s\n", name);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fixed") == 0) {
        return RunFixed(argv[2], std::atoi(argv[3]));
    }
    for (const Case& c : kCases) {
        if (c.window && !HaveDisplay()) continue;  // no desktop to open a window on
        benchmark::RegisterBenchmark(c.name, RunCase, &c)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
