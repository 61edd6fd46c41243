// The solver's time and nodes: new games with 3 and 4 seeds a pit, and a
// fixed set of middle-game positions (side B to move, reached by seeded random
// play from 4 and 6 seeds a pit). One solve per iteration, each with a fresh
// table; the CPU column is the process's time (every thread's), the time
// column the wall clock's, which a second thread shortens. Extra arguments go to Google Benchmark, e.g.
// --benchmark_filter=Seeds/4.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game/sample_positions.h"
#include "solver/solver.h"

namespace {

using mowra::solver::Side;
using mowra::solver::Solver;

constexpr std::size_t kTableMb = 1024;

void Count(benchmark::State& state, std::uint64_t nodes, std::uint64_t solves, long long valueSum)
{
    state.counters["nodes"] = static_cast<double>(nodes) / static_cast<double>(solves ? solves : 1);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
    state.counters["value"] = static_cast<double>(valueSum);
}

void NewGame(benchmark::State& state)
{
    const int seeds = static_cast<int>(state.range(0));
    const std::size_t tableMb = static_cast<std::size_t>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    int board[14];
    for (int i = 0; i < 14; ++i) board[i] = i == 6 || i == 13 ? 0 : seeds;
    std::uint64_t nodes = 0, solves = 0;
    long long value = 0;
    for (auto _ : state) {
        Solver solver(tableMb << 20, mowra::solver::kDefaultEndgameSeeds, threads);
        const auto s = solver.Solve(board, Side::kA);
        nodes += s.nodes;
        value = s.lower;
        ++solves;
    }
    Count(state, nodes, solves, value);
}
BENCHMARK(NewGame)
    ->ArgNames({"seeds", "tableMB", "threads"})
    ->Args({3, kTableMb, 1})
    ->Args({3, kTableMb, 2})
    ->Args({4, kTableMb, 1})
    ->Args({4, kTableMb, 2})
    ->Args({4, 256, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// 12 positions each from 4- and 6-seed games, 18 to 30 seeds still in play.
std::vector<MoveRecord> MiddleGames(int seedsPerPit)
{
    std::vector<MoveRecord> kept;
    for (const MoveRecord& r : mowra::SampleReachablePositions(seedsPerPit, 400, 77)) {
        int inPlay = 0;
        for (int i = 0; i < 14; ++i)
            if (i != 6 && i != 13) inPlay += r.board[i];
        if (inPlay >= 18 && inPlay <= 30 && kept.size() < 12) kept.push_back(r);
    }
    return kept;
}

void MiddleGame(benchmark::State& state)
{
    const auto positions = MiddleGames(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    std::uint64_t nodes = 0, solves = 0;
    long long values = 0;
    for (auto _ : state) {
        values = 0;
        for (const MoveRecord& r : positions) {
            Solver solver(std::size_t{256} << 20, mowra::solver::kDefaultEndgameSeeds, threads);
            const auto s = solver.Solve(r.board, Side::kB);
            nodes += s.nodes;
            values += s.lower;
            ++solves;
        }
    }
    Count(state, nodes, solves, values);
}
BENCHMARK(MiddleGame)
    ->ArgNames({"seeds", "threads"})
    ->ArgsProduct({{4, 6}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
