// The solver's time and nodes: new games with 3 and 4 seeds a pit, and a
// fixed set of middle-game positions (side B to move, reached by seeded random
// play from 4 and 6 seeds a pit). One solve per iteration, each with a fresh
// table; the CPU column is the process's time (every thread's), the time
// column the wall clock's, which a second thread shortens. The whole endgame
// table (every position with up to 22 seeds) is built by BuildEndgame (and one
// of up to 18 seeds, a quicker measure of the builder), and
// the runs with endgame:1 solve with a copy of it (the copy is not timed):
// MOWRA_ENDGAME_FILE names a file of it to read instead of building it.
// Extra arguments go to Google Benchmark, e.g. --benchmark_filter=NewGame/seeds:4.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/sample_positions.h"
#include "solver/endgame_builder.h"
#include "solver/endgame_file.h"
#include "solver/endgame_table.h"
#include "solver/solver.h"

namespace {

using mowra::solver::EndgameTable;
using mowra::solver::Side;
using mowra::solver::Solver;

constexpr std::size_t kTableMb = 1024;

void Count(benchmark::State& state, std::uint64_t nodes, std::uint64_t solves, long long valueSum) {
    state.counters["nodes"] = static_cast<double>(nodes) / static_cast<double>(solves ? solves : 1);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
    state.counters["value"] = static_cast<double>(valueSum);
}

std::unique_ptr<EndgameTable> EmptyWholeEndgame() {
    return std::make_unique<EndgameTable>(EndgameTable::PositionsBelow(mowra::solver::kBuiltEndgameSeeds + 1),
                                          mowra::solver::kBuiltEndgameSeeds);
}

// Up to 18 seeds (86 M positions) is a quick measure of the builder's speed,
// up to 22 the whole table a solve uses.
void BuildEndgame(benchmark::State& state) {
    const int seeds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        EndgameTable table(EndgameTable::PositionsBelow(seeds + 1), seeds);
        mowra::solver::BuildEndgameTable(table, static_cast<int>(state.range(1)), nullptr, {});
        benchmark::DoNotOptimize(table.Data());
    }
    state.counters["positions/s"] = benchmark::Counter(
        static_cast<double>(EndgameTable::PositionsBelow(seeds + 1)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BuildEndgame)
    ->ArgNames({"seeds", "threads"})
    ->Args({18, 1})
    ->Args({18, 2})
    ->Args({mowra::solver::kBuiltEndgameSeeds, 1})
    ->Args({mowra::solver::kBuiltEndgameSeeds, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The whole table, read or built once for every run that uses it.
const EndgameTable& WholeEndgame() {
    static const std::unique_ptr<EndgameTable> table = [] {
        auto t = EmptyWholeEndgame();
        const char* file = std::getenv("MOWRA_ENDGAME_FILE");
        if (file == nullptr) {
            mowra::solver::BuildEndgameTable(*t, 2, nullptr, {});
        } else if (const auto loaded = mowra::solver::LoadEndgameTable(file, *t); !loaded) {
            std::fprintf(stderr, "bench_solver: %s; building the table\n", loaded.Failure().message.c_str());
            mowra::solver::BuildEndgameTable(*t, 2, nullptr, {});
        }
        return t;
    }();
    return *table;
}

// A solver with a copy of the whole table, made while the clock is stopped.
std::unique_ptr<Solver> SolverWithEndgame(benchmark::State& state, std::size_t tableMb, int threads) {
    state.PauseTiming();
    auto solver = std::make_unique<Solver>(tableMb << 20, mowra::solver::kDefaultEndgameSeeds, threads);
    auto copy = EmptyWholeEndgame();
    std::memcpy(copy->MutableData(), WholeEndgame().Data(), copy->Bytes());
    solver->UseEndgameTable(std::move(copy));
    state.ResumeTiming();
    return solver;
}

void NewGame(benchmark::State& state) {
    const int seeds = static_cast<int>(state.range(0));
    const std::size_t tableMb = static_cast<std::size_t>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const bool wholeEndgame = state.range(3) != 0;
    int board[14];
    for (int i = 0; i < 14; ++i) board[i] = i == 6 || i == 13 ? 0 : seeds;
    std::uint64_t nodes = 0, solves = 0;
    long long value = 0;
    for (auto _ : state) {
        const std::unique_ptr<Solver> solver =
            wholeEndgame ? SolverWithEndgame(state, tableMb, threads)
                         : std::make_unique<Solver>(tableMb << 20, mowra::solver::kDefaultEndgameSeeds, threads);
        const auto s = solver->Solve(board, Side::kA);
        nodes += s.nodes;
        value = s.lower;
        ++solves;
    }
    Count(state, nodes, solves, value);
}
BENCHMARK(NewGame)
    ->ArgNames({"seeds", "tableMB", "threads", "endgame"})
    ->Args({3, kTableMb, 1, 0})
    ->Args({3, kTableMb, 2, 0})
    ->Args({4, kTableMb, 1, 0})
    ->Args({4, kTableMb, 2, 0})
    ->Args({4, 256, 1, 0})
    ->Args({3, kTableMb, 1, 1})
    ->Args({4, kTableMb, 1, 1})
    ->Args({4, kTableMb, 2, 1})
    ->Args({4, 4096, 2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// 12 positions each from 4- and 6-seed games, 18 to 30 seeds still in play.
std::vector<MoveRecord> MiddleGames(int seedsPerPit) {
    std::vector<MoveRecord> kept;
    for (const MoveRecord& r : mowra::SampleReachablePositions(seedsPerPit, 400, 77)) {
        int inPlay = 0;
        for (int i = 0; i < 14; ++i)
            if (i != 6 && i != 13) inPlay += r.board[i];
        if (inPlay >= 18 && inPlay <= 30 && kept.size() < 12) kept.push_back(r);
    }
    return kept;
}

void MiddleGame(benchmark::State& state) {
    const auto positions = MiddleGames(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    const bool wholeEndgame = state.range(2) != 0;
    std::uint64_t nodes = 0, solves = 0;
    long long values = 0;
    for (auto _ : state) {
        values = 0;
        for (const MoveRecord& r : positions) {
            std::unique_ptr<Solver> solver =
                wholeEndgame
                    ? SolverWithEndgame(state, 256, threads)
                    : std::make_unique<Solver>(std::size_t{256} << 20, mowra::solver::kDefaultEndgameSeeds, threads);
            const auto s = solver->Solve(r.board, Side::kB);
            nodes += s.nodes;
            values += s.lower;
            ++solves;
        }
    }
    Count(state, nodes, solves, values);
}
BENCHMARK(MiddleGame)
    ->ArgNames({"seeds", "threads", "endgame"})
    ->ArgsProduct({{4, 6}, {1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
