// Full-screen picture drawing per native format: an opaque picture (every
// pixel converted and stored) and a half-transparent one (every pixel
// blended). Two ways to run:
//   bench_draw [benchmark flags]          Google Benchmark timings
//   bench_draw --count CASE N             draws CASE exactly N times with the
//                                         callgrind counters on only around
//                                         the draws (see callgrind.sh)
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

namespace {

struct Case {
    const char* name;
    int format;
    std::uint8_t alpha;
};

const Case kCases[] = {
    {"opaque_555", kFormat555, 255}, {"opaque_565", kFormat565, 255}, {"opaque_888", kFormat888, 255},
    {"half_555", kFormat555, 128},   {"half_565", kFormat565, 128},   {"half_888", kFormat888, 128},
};

// A screen-sized picture with varied colours and one alpha everywhere.
CSurface ScreenPicture(std::uint8_t alpha) {
    CSurface s;
    InitSurface(s, kScreenWidth, kScreenHeight, 0);
    s.image.width = kScreenWidth;
    s.image.height = kScreenHeight;
    s.image.rgba.resize(std::size_t{kScreenPixels} * 4);
    for (int i = 0; i < kScreenPixels; ++i) {
        s.image.rgba[std::size_t(i) * 4 + 0] = static_cast<std::uint8_t>(i * 7);
        s.image.rgba[std::size_t(i) * 4 + 1] = static_cast<std::uint8_t>(i / 240);
        s.image.rgba[std::size_t(i) * 4 + 2] = static_cast<std::uint8_t>(i * 13 + 5);
        s.image.rgba[std::size_t(i) * 4 + 3] = alpha;
    }
    return s;
}

// The draw target for one format, grey to start with.
struct Screen {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kScreenPixels);
    explicit Screen(int format) {
        if (!InstallPixelOps(format)) {
            std::fprintf(stderr, "bench_draw: format %#x not installable\n", format);
            std::exit(1);
        }
        DrawTarget = reinterpret_cast<std::uint8_t*>(pixels.data());
        PixelOps.PixFill(DrawTarget, kScreenPixels, 128, 128, 128);
    }
};

void DrawCase(benchmark::State& state, const Case& c) {
    Screen screen(c.format);
    CSurface picture = ScreenPicture(c.alpha);
    for (auto _ : state) {
        DrawSurface(picture, 0, 0);
        benchmark::DoNotOptimize(screen.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kScreenPixels);
}

int CountInstructions(const char* name, long count) {
    for (const auto& c : kCases) {
        if (std::strcmp(c.name, name) != 0) {
            continue;
        }
        Screen screen(c.format);
        CSurface picture = ScreenPicture(c.alpha);
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        for (long i = 0; i < count; ++i) {
            DrawSurface(picture, 0, 0);
        }
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(name);
        std::printf("%s drawn %ld times\n", name, count);
        return 0;
    }
    std::fprintf(stderr, "bench_draw: no case named %s\n", name);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
        return CountInstructions(argv[2], std::strtol(argv[3], nullptr, 10));
    }
    for (const auto& c : kCases) {
        benchmark::RegisterBenchmark((std::string("DrawSurface/") + c.name).c_str(), DrawCase, c);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
