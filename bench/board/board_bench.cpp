// One frame of the board screen at its busiest: 72 seeds on the board, the
// hand moving with seeds in it, a row blinking (BeginFrame, DrawBoard,
// EndFrame into a back buffer, no window), per native format, with the real
// pictures; beside it one full-screen half-transparent picture, the yardstick.
//   bench_board [benchmark flags]      Google Benchmark timings
//   bench_board --count CASE N         CASE exactly N times with the callgrind
//                                      counters on only around it (callgrind.sh)
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/input.h"
#include "game/game.h"
#include "gfx/blit.h"
#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"
#include "platform/device.h"

namespace {

struct Case {
    const char* name;
    int format;
    bool board;  // false: the full-screen blend
};
const Case kCases[] = {
    {"board_555", kFormat555, true},  {"board_565", kFormat565, true},  {"board_888", kFormat888, true},
    {"blend_555", kFormat555, false}, {"blend_565", kFormat565, false}, {"blend_888", kFormat888, false},
};

struct Bench {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kScreenPixels);
    std::unique_ptr<CGame> game;
    CSurface blend;
    DWORD now = 100000;

    explicit Bench(int format) {
        if (!InstallPixelOps(format)) {
            std::fprintf(stderr, "bench_board: format %#x not installable\n", format);
            std::exit(1);
        }
        BackBuffer = reinterpret_cast<std::uint8_t*>(pixels.data());
        BackBufferSize = kScreenPixels * static_cast<std::uint32_t>(BytesPerPixel);
        ResetInput();
        game = std::make_unique<CGame>();
        game->LoadSmallDigits();
        InitSurface(blend, kScreenWidth, kScreenHeight, 0);
        blend.image.width = kScreenWidth;
        blend.image.height = kScreenHeight;
        blend.image.rgba.assign(std::size_t{kScreenPixels} * 4, 128);
    }

    // The same busy moment every time: six seeds in every pit but A's pit 1,
    // whose six ride in the hand halfway to pit 2; A's row 4 blinking lit.
    void Stage() {
        CGame& g = *game;
        int* b = g.current->board;
        for (int i = 0; i < 14; ++i) b[i] = i == 6 || i == 13 ? 0 : 6;
        b[1] = 0;
        b[6] = 5;
        b[13] = 7;
        g.animating = 1;
        g.animBoard = b;
        g.animOrigin = 1;
        g.animPit = 2;
        g.animInHand = 6;
        g.lastSeedDropped = 0;
        g.handX = 40;
        g.handY = 60;
        g.highlighting = 1;
        g.highlightPit = 4;
        g.blinkPhase = 0;
        g.blinksLeft = 4;
        now += 30;
        mowra::device::SetTickCount(now);
        g.lastFrameTime = static_cast<int>(now - 30);  // six pixels this pass
        g.lastBlinkTime = static_cast<int>(now);
    }

    void Frame() {
        BeginFrame();
        game->DrawBoard(true);
        EndFrame();
    }
};

void RunCase(benchmark::State& state, const Case& c) {
    Bench bench(c.format);
    for (auto _ : state) {
        if (c.board) {
            state.PauseTiming();
            bench.Stage();
            state.ResumeTiming();
            bench.Frame();
        } else {
            DrawTarget = BackBuffer;
            DrawSurface(bench.blend, 0, 0);
        }
        benchmark::DoNotOptimize(bench.pixels.data());
        benchmark::ClobberMemory();
    }
}

int CountInstructions(const char* name, long count) {
    for (const auto& c : kCases) {
        if (std::strcmp(c.name, name) != 0) continue;
        Bench bench(c.format);
        DrawTarget = BackBuffer;
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < count; ++i) {
            if (c.board) {
                bench.Stage();
                CALLGRIND_TOGGLE_COLLECT;
                bench.Frame();
                CALLGRIND_TOGGLE_COLLECT;
            } else {
                CALLGRIND_TOGGLE_COLLECT;
                DrawSurface(bench.blend, 0, 0);
                CALLGRIND_TOGGLE_COLLECT;
            }
        }
        CALLGRIND_DUMP_STATS_AT(name);
        std::printf("%s run %ld times\n", name, count);
        return 0;
    }
    std::fprintf(stderr, "bench_board: no case named %s\n", name);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    mowra::device::ResetForTests(mowra::device::Settings{}, 100000);
    App.clockOrigin = 0;
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
        return CountInstructions(argv[2], std::strtol(argv[3], nullptr, 10));
    }
    for (const auto& c : kCases) {
        benchmark::RegisterBenchmark((std::string("BoardFrame/") + c.name).c_str(), RunCase, c);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
