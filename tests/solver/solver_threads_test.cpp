// Threads that share the solver's tables prove the same values as one thread.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "solver/solver.h"

namespace {

using mowra::solver::Analysis;
using mowra::solver::kDefaultEndgameSeeds;
using mowra::solver::Side;
using mowra::solver::Solution;
using mowra::solver::Solver;
using Board = std::array<int, 14>;

// Small tables: the threads keep writing the same buckets.
constexpr std::size_t kSharedTable = std::size_t{2} << 20;
constexpr std::size_t kLargeTable = std::size_t{64} << 20;
// A new game whose tree the helper threads take part in (24 seeds and more);
// under a sanitizer the smaller one, which takes seconds instead of minutes.
#ifdef MOWRA_SANITIZED_BUILD
constexpr int kSeedsPerPit = 2;
#else
constexpr int kSeedsPerPit = 3;
#endif

// Every thread searched, and the threads' counts make up the total.
void ExpectEveryThreadTookPart(const std::vector<std::uint64_t>& threadNodes, std::size_t threads,
                               std::uint64_t nodes) {
    ASSERT_EQ(threadNodes.size(), threads);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < threads; ++i) {
        EXPECT_GT(threadNodes[i], 0u) << "thread " << i << " never searched";
        sum += threadNodes[i];
    }
    EXPECT_EQ(sum, nodes);
}

Board NewGame(int seedsPerPit) {
    Board b{};
    for (int i = 0; i < 14; ++i) b[i] = i == 6 || i == 13 ? 0 : seedsPerPit;
    return b;
}

TEST(SolverThreads, TwoThreadsSolveANewGameAsOneDoes) {
    const Board start = NewGame(kSeedsPerPit);
    const Solution one = Solver(kLargeTable).Solve(start.data(), Side::kA);
    Solver two(kSharedTable, kDefaultEndgameSeeds, 2);
    const Solution s = two.Solve(start.data(), Side::kA);
    ASSERT_TRUE(one.complete && s.complete);
    EXPECT_EQ(s.lower, one.lower);
    EXPECT_EQ(s.upper, one.upper);
    EXPECT_EQ(s.best, one.best);
    ExpectEveryThreadTookPart(s.threadNodes, 2, s.nodes);
    ASSERT_EQ(one.threadNodes.size(), 1u);
    EXPECT_EQ(one.threadNodes[0], one.nodes);
}

TEST(SolverThreads, ThreeThreadsAnalyseMiddleGamesAsOneDoes) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> pit(0, 11);
    Solver one(kLargeTable);
    Solver three(kSharedTable, kDefaultEndgameSeeds, 3);
    std::vector<std::uint64_t> threadNodes(3, 0);
    std::uint64_t nodes = 0;
    for (int n = 0; n < 4; ++n) {
        Board b{};
        for (int s = 0; s < 26; ++s) {
            const int p = pit(random);
            b[p < 6 ? p : p + 1] += 1;
        }
        const Side side = n % 2 == 0 ? Side::kA : Side::kB;
        const Analysis expected = one.Analyse(b.data(), side);
        const Analysis a = three.Analyse(b.data(), side);
        ASSERT_TRUE(expected.complete && a.complete);
        ASSERT_EQ(a.threadNodes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) threadNodes[i] += a.threadNodes[i];
        nodes += a.nodes;
        ASSERT_EQ(a.moves.size(), expected.moves.size()) << n;
        for (std::size_t i = 0; i < a.moves.size(); ++i) {
            EXPECT_EQ(a.moves[i].pit, expected.moves[i].pit) << n;
            EXPECT_EQ(a.moves[i].value, expected.moves[i].value) << n << " pit " << a.moves[i].pit;
        }
    }
    ExpectEveryThreadTookPart(threadNodes, 3, nodes);
}

// Ctrl+C reaches every thread: the solve stops, with bounds that hold.
TEST(SolverThreads, AStoppedSolveStopsEveryThread) {
    const Board start = NewGame(kSeedsPerPit);
    const int value = Solver(kLargeTable).Solve(start.data(), Side::kA).lower;
    Solver two(kSharedTable, kDefaultEndgameSeeds, 2);
    std::atomic<bool> stop{false};
    two.SetStopFlag(&stop);
    two.SetProgress([&](const mowra::solver::Progress&) { stop = true; });
    const Solution s = two.Solve(start.data(), Side::kA);
    EXPECT_FALSE(s.complete);
    EXPECT_LE(s.lower, value);
    EXPECT_GE(s.upper, value);
}

}  // namespace
