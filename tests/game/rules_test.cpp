/*
 * Checks the sowing and end-of-game rules on a 14-place board: pits 0 to 5 and store 6 belong to
 * side A, pits 7 to 12 and store 13 to side B. Sow and SweepIfGameOver change the array they are
 * given and return a flag, so the tests hand them a copy and then compare both the flag and the
 * whole board. Tables of hand-worked boards cover single rules, a scripted game covers long
 * sequences, and pseudo-random boards compare Sow with a reference implementation.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bench/search/reference_search.h"
#include "game/rules.h"

namespace {

using Board = std::array<int, 14>;

// Unlisted places stay 0. A place listed twice keeps its last count, since counts are assigned,
// not added.
Board Place(std::initializer_list<std::pair<int, int>> seeds) {
    Board b{};
    for (auto [place, count] : seeds) b[place] = count;
    return b;
}

// One move with its full expected result. extraTurn is true only where the last seed lands in the
// mover's own store; a pit that is no legal move must give false and leave the board as it was.
struct SowCase {
    const char* name;
    Board before;
    int pit;
    Board after;
    bool extraTurn;
};

class SowTest : public testing::TestWithParam<SowCase> {};

TEST_P(SowTest, GivesBoardAndTurn) {
    const SowCase& c = GetParam();
    Board b = c.before;
    EXPECT_EQ(Sow(b.data(), c.pit), c.extraTurn);
    EXPECT_EQ(b, c.after);
}

// Pit i faces pit 12 - i. In ThirteenAlwaysCapturesB, pit 9 drops one seed in each place but store
// 6 and ends in itself; pit 3 then holds 5, so store 13 gets 1 + 1 + 5 = 7.
INSTANTIATE_TEST_SUITE_P(
    Rules, SowTest,
    testing::Values(
        // A lap: skips B's store, passes the emptied pit 0 and ends in pit 1 (holding 2).
        SowCase{"LapSkipsOpponentStore", Place({{0, 14}, {3, 2}, {9, 2}}), 0,
                Board{1, 2, 1, 3, 1, 1, 1, 1, 1, 3, 1, 1, 1, 0}, false},
        SowCase{"LastSeedInOwnStoreA", Place({{5, 1}, {8, 3}}), 5, Place({{6, 1}, {8, 3}}), true},
        SowCase{"LastSeedInOwnStoreB", Place({{10, 3}, {2, 1}}), 10, Place({{11, 1}, {12, 1}, {13, 1}, {2, 1}}), true},
        SowCase{"CaptureFacingPit", Place({{4, 1}, {7, 1}, {0, 2}}), 4, Place({{6, 2}, {0, 2}}), false},
        SowCase{"EmptyFacingPitNoCapture", Place({{4, 1}, {0, 2}}), 4, Place({{5, 1}, {0, 2}}), false},
        // B skips A's store; the last seed lands in B's empty pit 7 facing pit 5 (filled
        // on the way), so it captures that seed.
        SowCase{"BSkipsAStoreAndCaptures", Place({{12, 8}}), 12,
                Place({{13, 3}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}), false},
        SowCase{"BCapturesPitZero", Place({{10, 2}, {0, 1}}), 10, Place({{11, 1}, {13, 2}}), false},
        // 13 seeds: a full lap back into the emptied pit, whose facing pit just got a seed.
        SowCase{"ThirteenAlwaysCapturesA", Place({{2, 13}}), 2, Board{1, 1, 0, 1, 1, 1, 3, 1, 1, 1, 0, 1, 1, 0}, false},
        SowCase{"ThirteenAlwaysCapturesB", Place({{9, 13}, {3, 4}}), 9, Board{1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 7},
                false},
        SowCase{"OpponentEmptyPitNeverCaptures", Place({{4, 3}, {5, 2}}), 4, Place({{5, 3}, {6, 1}, {7, 1}}), false},
        SowCase{"EmptyPitChangesNothing", Place({{3, 0}, {9, 4}}), 3, Place({{9, 4}}), false},
        SowCase{"StorePlaceIsNotAMove", Place({{6, 4}, {9, 4}}), 6, Place({{6, 4}, {9, 4}}), false},
        SowCase{"OutOfRangeIsNotAMove", Place({{13, 4}}), 14, Place({{13, 4}}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The game is over once either side's six pits are empty; the seeds left go to the store of the
// side holding them, such as 5 + 2 + 1 = 8 in the first case.
struct SweepCase {
    const char* name;
    Board before;
    bool over;
    Board after;
};

class SweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(SweepTest, SweepsOnlyWhenASideIsEmpty) {
    const SweepCase& c = GetParam();
    Board b = c.before;
    EXPECT_EQ(SweepIfGameOver(b.data()), c.over);
    EXPECT_EQ(b, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SweepTest,
    testing::Values(
        SweepCase{"BEmptySweepsAIntoStore6", Place({{1, 2}, {4, 1}, {6, 5}, {13, 9}}), true, Place({{6, 8}, {13, 9}})},
        SweepCase{"AEmptySweepsBIntoStore13", Place({{8, 3}, {12, 4}, {6, 1}}), true, Place({{13, 7}, {6, 1}})},
        SweepCase{"BothSidesHoldSeeds", Place({{0, 1}, {12, 1}, {6, 3}}), false, Place({{0, 1}, {12, 1}, {6, 3}})},
        SweepCase{"BothEmptyMovesNothing", Place({{6, 20}, {13, 16}}), true, Place({{6, 20}, {13, 16}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rules, NewBoardStartsWithSideAToMove) {
    for (int seeds : {4, 5, 6}) {
        MoveRecord r;
        // Filling with 77 first means a field that NewBoard leaves unset cannot pass as a correct
        // 0.
        std::fill(reinterpret_cast<int*>(&r), reinterpret_cast<int*>(&r) + 65, 77);
        NewBoard(r, seeds);
        int a = 0, b = 0;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r.board[i], seeds);
            EXPECT_EQ(r.board[i + 7], seeds);
            a += r.board[i];
            b += r.board[i + 7];
        }
        EXPECT_EQ(a, 6 * seeds);
        EXPECT_EQ(b, 6 * seeds);
        EXPECT_EQ(r.board[6], 0);
        EXPECT_EQ(r.board[13], 0);
        EXPECT_EQ(r.top, 0);
        // A first chain entry on B's side marks B as the last mover, so A is next.
        EXPECT_EQ(r.chain[0], 13);
    }
}

// The lesson's fixed game, played move by move with the rules.
TEST(Rules, TutorialScriptEndsTenToEight) {
    Board b = Place({{0, 14}, {3, 2}, {9, 2}});
    // Sowing never takes seeds out of a store, so -1 cannot clash with a real gain.
    constexpr int kUnchecked = -1;
    struct Step {
        int pit;
        bool extraTurn;
        int storeGain;  // of the mover's store, where the lesson names it
    };
    const Step script[] = {
        {0, false, kUnchecked}, {8, false, kUnchecked}, {5, true, 1},  {4, false, 2},  // pit 5 takes pit 7
        {12, true, 1},          {9, true, 1},           {12, true, 1}, {11, true, 1},
        {12, true, 1},          {10, false, 2},  // pit 12 takes pit 0
        {3, true, 1},           {5, true, 1},           {4, false, 0}, {11, false, 0},
        {5, true, 1},           {1, false, 0},          {12, true, 1}};
    for (size_t i = 0; i < std::size(script); ++i) {
        const Step& s = script[i];
        // The mover follows from the pit number, so the script needs no turn tracking.
        const int store = s.pit < 6 ? 6 : 13;
        const int before = b[store];
        EXPECT_EQ(Sow(b.data(), s.pit), s.extraTurn) << "step " << i;
        if (s.storeGain != kUnchecked) {
            EXPECT_EQ(b[store] - before, s.storeGain) << "step " << i;
        }
        // Sweeps a temporary copy: the last step ends the game, and sweeping b here would spoil
        // the checks after the loop.
        const bool over = SweepIfGameOver(Board(b).data());
        EXPECT_EQ(over, i == 16) << "step " << i;
        if (i == 15) {
            EXPECT_EQ(b[6], 7);
            EXPECT_EQ(b[13], 8 - 1);
        }
    }
    EXPECT_EQ(b[6], 7);
    EXPECT_EQ(b[13], 8);
    // Pits 2 and 3 still hold 2 and 1 seeds, which the sweep adds to A's 7 to make 10.
    EXPECT_EQ(b[0] + b[1] + b[2] + b[3] + b[4] + b[5], 3);
    EXPECT_TRUE(SweepIfGameOver(b.data()));
    EXPECT_EQ(b[6], 10);
    EXPECT_EQ(b[13], 8);
}

// The closed-form sowing (whole laps at once) against plain seed-by-seed
// sowing, on many boards including counts of several laps.
TEST(Rules, SowMatchesSeedBySeedSowing) {
    // The fixed start value gives the same boards on each run, so a reported trial number can be
    // reproduced.
    std::uint64_t state = 12345;
    auto next = [&state](int below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(below));
    };
    for (int trial = 0; trial < 20000; ++trial) {
        Board b{};
        // Every third trial allows up to 39 seeds per place, enough for three laps of 13; the
        // others stay at 0 to 5, where empty pits and captures are common.
        const int spread = trial % 3 == 0 ? 40 : 6;
        for (int i = 0; i < 14; ++i) b[i] = next(spread);
        // Draws 0 to 12, so store 13 never comes up and only store 6 has to be skipped.
        const int pit = next(13);
        if (pit == 6) continue;
        Board expected = b;
        const bool expectedExtra = mowra::reference::ReferenceSow(expected.data(), pit);
        const bool extra = Sow(b.data(), pit);
        ASSERT_EQ(b, expected) << "trial " << trial << " pit " << pit;
        ASSERT_EQ(extra, expectedExtra) << "trial " << trial << " pit " << pit;
    }
}

}  // namespace
