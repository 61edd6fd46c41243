// Decisions per second and searched positions per second of the computer's
// search, against the plain reference, at depths 1, 3 and 5 on 200 reachable
// positions for each of 4, 5 and 6 seeds per pit.
#include <benchmark/benchmark.h>

#include "bench/search/position_sets.h"
#include "bench/search/reference_search.h"
#include "game/search.h"

namespace {

using mowra::bench_search::PositionSet;

template <class Engine>
std::uint64_t Positions(const Engine& e) {
    return e.searchedPositions;
}

// An engine may hold bestChain as a pointer or, like the reference, as a record; if constexpr
// drops the branch that would not compile for the other kind.
template <class Engine>
int BestTop(const Engine& e) {
    if constexpr (std::is_pointer_v<decltype(e.bestChain)>)
        return e.bestChain->top;
    else
        return e.bestChain.top;
}

template <class Engine>
void Decisions(benchmark::State& state) {
    const int seeds = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    const auto roots = PositionSet(seeds);
    // One engine per template instance serves every argument set, so the depth has to be set again
    // on each run.
    static Engine engine;  // large records: keep them off the stack
    engine.searchDepth = depth;
    std::uint64_t positions = 0;
    std::uint64_t decisions = 0;
    // One iteration decides every root once, so its time is for the whole set; the roots are built
    // before timing starts.
    for (auto _ : state) {
        for (const MoveRecord& root : roots) {
            benchmark::DoNotOptimize(engine.ChooseComputerChain(root));
            benchmark::DoNotOptimize(BestTop(engine));
            // The reference zeroes its count at the start of each decision, so it is added up
            // after every one.
            positions += Positions(engine);
            ++decisions;
        }
    }
    state.counters["decisions/s"] = benchmark::Counter(static_cast<double>(decisions), benchmark::Counter::kIsRate);
    state.counters["positions/s"] = benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
    state.counters["positions/decision"] =
        static_cast<double>(positions) / static_cast<double>(decisions ? decisions : 1);
}

void Sets(benchmark::internal::Benchmark* b) {
    b->ArgNames({"seeds", "depth"});
    // Args must keep the order Decisions reads: range(0) is seeds, range(1) is depth.
    for (int depth : {1, 3, 5})
        for (int seeds : mowra::bench_search::kSeedsPerPit) b->Args({seeds, depth});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Decisions<CComputerSearch>)->Name("Search")->Apply(Sets);
BENCHMARK(Decisions<mowra::reference::ReferenceSearch>)->Name("ReferenceSearch")->Apply(Sets);

}  // namespace

BENCHMARK_MAIN();
