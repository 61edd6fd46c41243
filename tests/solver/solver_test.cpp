// The solver against a plain full-tree minimax over the same rules: new games
// with 1, 2 and 3 seeds a pit, and random positions pit by pit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "game/rules.h"
#include "solver/proof_search.h"
#include "solver/solver.h"
#include "solver/transposition_table.h"
#include "tests/solver/reference_minimax.h"

namespace {

using mowra::solver::Analysis;
using mowra::solver::Side;
using mowra::solver::Solution;
using mowra::solver::Solver;
using mowra::solver_test::FullBoard;
using mowra::solver_test::ReferenceMinimax;

constexpr std::size_t kLargeTable = std::size_t{64} << 20;
// Four buckets: nearly every bound is pushed out before it is used again.
constexpr std::size_t kTinyTable = 256;  // also leaves no room for an endgame table

FullBoard NewGame(int seedsPerPit) {
    FullBoard b{};
    for (int i = 0; i < 14; ++i) b[i] = i == 6 || i == 13 ? 0 : seedsPerPit;
    return b;
}

std::string Show(const FullBoard& b, bool sideB) {
    std::string s = sideB ? "B to move:" : "A to move:";
    for (int v : b) s += " " + std::to_string(v);
    return s;
}

// The pits that keep the reference's value, and every pit's value.
std::vector<int> ReferenceBest(ReferenceMinimax& reference, const FullBoard& b, bool sideB, int value) {
    std::vector<int> best;
    const int first = sideB ? 7 : 0;
    for (int pit = first; pit < first + 6; ++pit)
        if (b[pit] > 0 && reference.ValueAfter(b, sideB, pit) == value) best.push_back(pit);
    return best;
}

// A position with `inPlay` seeds spread at random over the pits, some seeds
// in the stores, and a random side to move.
FullBoard RandomPosition(std::mt19937& random, int inPlay) {
    FullBoard b{};
    std::uniform_int_distribution<int> pit(0, 11);
    for (int s = 0; s < inPlay; ++s) {
        const int p = pit(random);
        b[p < 6 ? p : p + 1] += 1;
    }
    std::uniform_int_distribution<int> store(0, 24);
    b[6] = store(random);
    b[13] = store(random);
    return b;
}

void ExpectNewGameMatchesTheReference(int seeds, bool compareBestPits) {
    SCOPED_TRACE("seeds per pit " + std::to_string(seeds));
    ReferenceMinimax reference;
    const FullBoard start = NewGame(seeds);
    const int expected = reference.Value(start, false);
    Solver solver(kLargeTable);
    const Solution s = solver.Solve(start.data(), Side::kA);
    ASSERT_TRUE(s.complete);
    EXPECT_EQ(s.lower, expected);
    EXPECT_EQ(s.upper, expected);
    if (compareBestPits) {
        EXPECT_EQ(s.best, ReferenceBest(reference, start, false, expected));
    }
    EXPECT_GT(s.nodes, 0u);
}

// The search plays its moves with its own copy of the rules' sowing: every
// move of a sample of positions (sown short, round the board, in whole laps,
// with and without a capture, ending the game) must give what the rules
// library gives, the board turned when the other side moves next.
TEST(SolverMoves, PlayMatchesTheRulesLibrary) {
    std::mt19937 random(20261231);
    int compared = 0;
    int laps = 0;
    int captures = 0;
    int ends = 0;
    for (int sample = 0; sample < 20000; ++sample) {
        // Few seeds for games that end, many (some pits past a lap) for the rest.
        int inPlay = std::uniform_int_distribution<int>(1, sample % 2 == 0 ? 12 : 60)(random);
        FullBoard b = RandomPosition(random, inPlay);
        b[6] = b[13] = 0;
        if (sample % 2 == 1) {
            const int heap = std::uniform_int_distribution<int>(0, 30)(random);
            b[std::uniform_int_distribution<int>(0, 5)(random)] += heap;
            inPlay += heap;
        }
        mowra::solver::Node node{};
        std::copy(b.begin(), b.end(), node.b);
        for (int pit = 0; pit < 6; ++pit) {
            if (b[pit] == 0) continue;
            FullBoard played = b;
            const bool again = ::Sow(played.data(), pit);
            const bool over = ::SweepIfGameOver(played.data());
            const int gain = played[6] - played[13];
            const int seeds = inPlay - played[6] - played[13];
            played[6] = played[13] = 0;
            if (!over && !again)
                for (int i = 0; i < 7; ++i) std::swap(played[i], played[i + 7]);
            mowra::solver::Child c;
            mowra::solver::Play(node, inPlay, pit, c);
            SCOPED_TRACE(Show(b, false) + " pit " + std::to_string(pit));
            ASSERT_EQ(c.pit, pit);
            ASSERT_EQ(c.again, again);
            ASSERT_EQ(c.over, over);
            ASSERT_EQ(c.gain, gain);
            ASSERT_EQ(c.seeds, seeds);
            for (int i = 0; i < 14; ++i) ASSERT_EQ(c.node.b[i], played[i]) << "place " << i;
            ++compared;
            laps += b[pit] >= 13;
            int sown = 0;  // seeds the sowing itself puts in the store
            for (int k = 1; k <= b[pit]; ++k) sown += (pit + k) % 13 == 6;
            captures += !over && gain > sown;
            ends += over;
        }
    }
    EXPECT_GT(laps, 1000);
    EXPECT_GT(captures, 1000);
    EXPECT_GT(ends, 1000);
    EXPECT_GT(compared, 50000);
}

TEST(Solver, NewGamesMatchThePlainMinimax) {
    for (int seeds : {1, 2}) ExpectNewGameMatchesTheReference(seeds, true);
}

// With 3 seeds a pit the reference alone takes about half a minute and a
// gigabyte or more (12 million positions remembered), so it gives the value
// only. Under a sanitizer it runs for many minutes and reaches no code the
// smaller games and the random positions do not, so it is left to the plain
// build.
TEST(Solver, NewGameOfThreeSeedsMatchesThePlainMinimax) {
#ifdef MOWRA_SANITIZED_BUILD
    GTEST_SKIP() << "whole 3-seed game only in the plain build (minutes under a sanitizer)";
#endif
    ExpectNewGameMatchesTheReference(3, false);
}

TEST(Solver, AnalyseMatchesThePlainMinimaxPitByPit) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> seeds(1, 20);
    Solver solver(kLargeTable);
    ReferenceMinimax reference;
    for (int n = 0; n < 300; ++n) {
        const FullBoard b = RandomPosition(random, seeds(random));
        const bool sideB = n % 2 == 1;
        SCOPED_TRACE(Show(b, sideB));
        const Analysis a = solver.Analyse(b.data(), sideB ? Side::kB : Side::kA);
        ASSERT_TRUE(a.complete);
        // A side without seeds has ended the game: no pit is legal.
        FullBoard swept = b;
        const bool over = SweepIfGameOver(swept.data());
        std::vector<mowra::solver::MoveValue> expected;
        const int first = sideB ? 7 : 0;
        for (int pit = first; pit < first + 6 && !over; ++pit) {
            if (b[pit] > 0) expected.push_back({pit, reference.ValueAfter(b, sideB, pit)});
        }
        ASSERT_EQ(a.moves.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(a.moves[i].pit, expected[i].pit);
            EXPECT_EQ(a.moves[i].value, expected[i].value) << "pit " << expected[i].pit;
        }
        const Solution s = solver.Solve(b.data(), sideB ? Side::kB : Side::kA);
        ASSERT_TRUE(s.complete);
        const int value = reference.Value(b, sideB);
        EXPECT_EQ(s.lower, value);
        EXPECT_EQ(s.best, over ? std::vector<int>{} : ReferenceBest(reference, b, sideB, value));
    }
}

// The table changes the speed, never a value: a table of four buckets, which
// forgets nearly everything, against a large one and against a table that has
// kept what earlier positions proved.
TEST(Solver, TinyAndLargeTablesGiveTheSameValues) {
    Solver tiny(kTinyTable);
    Solver large(kLargeTable);
    Solver reused(kLargeTable);
    for (int seeds : {1, 2}) {
        const FullBoard start = NewGame(seeds);
        const Solution t = tiny.Solve(start.data(), Side::kA);
        const Solution l = large.Solve(start.data(), Side::kA);
        ASSERT_TRUE(t.complete && l.complete);
        EXPECT_EQ(t.lower, l.lower);
        EXPECT_EQ(t.best, l.best);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> seeds(8, 16);
    for (int n = 0; n < 60; ++n) {
        const FullBoard b = RandomPosition(random, seeds(random));
        SCOPED_TRACE(Show(b, false));
        const Analysis t = tiny.Analyse(b.data(), Side::kA);
        const Analysis l = large.Analyse(b.data(), Side::kA);
        ASSERT_EQ(t.moves.size(), l.moves.size());
        for (std::size_t i = 0; i < t.moves.size(); ++i) EXPECT_EQ(t.moves[i].value, l.moves[i].value);
        EXPECT_EQ(reused.Solve(b.data(), Side::kA).lower, tiny.Solve(b.data(), Side::kA).lower);
    }
}

// Stopped part way, the solver reports bounds it has proven: the value that a
// whole solve proves (checked against the reference above) lies between them.
TEST(Solver, AStoppedSolveReportsBoundsThatHold) {
    const FullBoard start = NewGame(3);
    const Solution whole = Solver(kLargeTable).Solve(start.data(), Side::kA);
    ASSERT_TRUE(whole.complete);
    const int value = whole.lower;
    for (int reports : {1, 2}) {
        Solver solver(kLargeTable);
        std::atomic<bool> stop{false};
        int seen = 0;
        solver.SetStopFlag(&stop);
        solver.SetProgress([&](const mowra::solver::Progress& p) {
            EXPECT_LE(p.lower, value);
            EXPECT_GE(p.upper, value);
            if (++seen >= reports) stop = true;
        });
        const Solution s = solver.Solve(start.data(), Side::kA);
        // The first reports come after the first null-window searches, with
        // more of them to do.
        EXPECT_FALSE(s.complete) << reports;
        EXPECT_LT(s.lower, s.upper);
        EXPECT_LE(s.lower, value);
        EXPECT_GE(s.upper, value);
    }
}

// Growing moves every position to its new bucket: what was found before is
// found after, with the same bounds and move, through several doublings.
TEST(TranspositionTable, GrowingKeepsEveryPosition) {
    using mowra::solver::Bounds;
    using mowra::solver::PitKey;
    using mowra::solver::TranspositionTable;
    TranspositionTable table(std::size_t{1} << 20, 64 * 4);
    std::mt19937_64 random(5);
    std::vector<PitKey> keys;
    for (int round = 0; round < 8; ++round) {
        for (std::size_t n = 0; n < table.Capacity() / 2; ++n) {
            const PitKey key{random(), static_cast<std::uint32_t>(random())};
            keys.push_back(key);
            table.Keep(key, -static_cast<int>(n % 7), static_cast<int>(n % 5), static_cast<int>(n % 6),
                       1 + static_cast<int>(n % 9));
        }
        std::vector<std::pair<PitKey, Bounds>> before;
        for (const PitKey& key : keys) {
            Bounds b{};
            if (table.Find(key, b)) before.push_back({key, b});
        }
        // Half full, most of what was kept is still there: the check below
        // runs over positions, not over nothing.
        ASSERT_GT(before.size(), keys.size() / 2) << "round " << round;
        const std::size_t capacity = table.Capacity();
        ASSERT_TRUE(table.Grow());
        EXPECT_EQ(table.Capacity(), 2 * capacity);
        for (const auto& [key, b] : before) {
            Bounds after{};
            ASSERT_TRUE(table.Find(key, after));
            EXPECT_EQ(after.lower, b.lower);
            EXPECT_EQ(after.upper, b.upper);
            EXPECT_EQ(after.move, b.move);
        }
    }
    EXPECT_EQ(table.Bytes(), std::size_t{64} * 4 << 8);
    while (table.Grow()) {
    }
    EXPECT_LE(table.Bytes(), table.MaxBytes());
    EXPECT_GT(table.Bytes() * 2, table.MaxBytes());
}

}  // namespace
