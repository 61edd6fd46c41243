#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/search/position_sets.h"
#include "bench/search/reference_search.h"
#include "game/sample_positions.h"
#include "game/search.h"

namespace {

using Seeds = std::initializer_list<std::pair<int, int>>;
using Chain = std::vector<int>;
using Board = std::vector<int>;

// A node whose side to move is given by `firstPit` (a pit of side A: B moves next).
MoveRecord Node(Seeds seeds, int firstPit = 0) {
    MoveRecord r{};
    for (auto [place, count] : seeds) r.board[place] = count;
    r.chain[0] = firstPit;
    return r;
}

Board BoardOf(Seeds seeds) {
    Board b(14, 0);
    for (auto [place, count] : seeds) b[place] = count;
    return b;
}

Chain ChainOf(const MoveRecord& r) { return Chain(r.chain, r.chain + r.top + 1); }
Board BoardOf(const MoveRecord& r) { return Board(r.board, r.board + 14); }

// All chains NextChain generates for the side to move in `parent`.
std::vector<std::pair<Chain, Board>> AllChains(CComputerSearch& s, const MoveRecord& parent) {
    s.searchLevel = 0;
    s.searchRecords[0]->top = 0;
    s.searchRecords[0]->chain[0] = parent.chain[0] > 6 ? -1 : 6;
    std::vector<std::pair<Chain, Board>> out;
    while (const MoveRecord* r = s.NextChain(parent)) out.emplace_back(ChainOf(*r), BoardOf(*r));
    return out;
}

struct GeneratorCase {
    const char* name;
    MoveRecord parent;
    std::vector<std::pair<Chain, Board>> chains;
};

class GeneratorTest : public testing::TestWithParam<GeneratorCase> {};

TEST_P(GeneratorTest, YieldsChainsDepthFirstInPitOrder) {
    CComputerSearch s;
    EXPECT_EQ(AllChains(s, GetParam().parent), GetParam().chains);
}

INSTANTIATE_TEST_SUITE_P(
    Search, GeneratorTest,
    testing::Values(
        // [11] first; then 12 earns another move and 11 captures A's pit 0.
        GeneratorCase{"ExtraTurnThenCapture",
                      Node({{11, 1}, {12, 1}, {0, 1}, {3, 2}}),
                      {{{11}, BoardOf({{12, 2}, {0, 1}, {3, 2}})}, {{12, 11}, BoardOf({{13, 3}, {3, 2}})}}},
        // B's only seed goes to its store: B is empty, the game is over and A's
        // seeds are swept into store 6 inside the chain.
        GeneratorCase{"ExtraTurnEndingTheGameSweeps",
                      Node({{12, 1}, {0, 2}, {3, 1}, {6, 4}, {13, 1}}),
                      {{{12}, BoardOf({{6, 7}, {13, 2}})}}},
        // Side A to move (B moved last): [4,5] ends on B's side; [5,4,5] empties A.
        GeneratorCase{"SideAChains",
                      Node({{4, 2}, {5, 1}, {9, 1}}, 9),
                      {{{4, 5}, BoardOf({{6, 2}, {7, 1}, {9, 1}})}, {{5, 4, 5}, BoardOf({{6, 3}, {13, 1}})}}},
        GeneratorCase{"NoSeedsNoChain", Node({{0, 3}, {6, 5}}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A chain that reaches 50 moves ends there: the generator never writes past
// the record. The prefix is 49 plays of an empty pit (no-ops when replayed).
TEST(Search, ChainStopsAtFiftyMoves) {
    CComputerSearch s;
    const MoveRecord parent = Node({{10, 3}, {0, 2}});
    MoveRecord& r = *s.searchRecords[0];
    s.searchLevel = 0;
    r.top = 49;
    for (int i = 0; i < 49; ++i) r.chain[i] = 7;
    r.chain[49] = 6;
    const MoveRecord* chain = s.NextChain(parent);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->top, 49);
    EXPECT_EQ(chain->chain[49], 10);
    // Pit 10 reached the store (an extra move), but the chain ends here.
    EXPECT_EQ(BoardOf(*chain), BoardOf({{11, 1}, {12, 1}, {13, 1}, {0, 2}}));
}

struct ChoiceCase {
    const char* name;
    MoveRecord root;
    int depth;
    Chain chain;
    int count;
    Board board;
};

class ChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, ChoosesChainAndCountsReplacements) {
    const ChoiceCase& c = GetParam();
    CComputerSearch s;
    s.searchDepth = c.depth;
    EXPECT_EQ(s.ChooseComputerChain(c.root), c.count);
    EXPECT_EQ(ChainOf(*s.bestChain), c.chain);
    EXPECT_EQ(BoardOf(*s.bestChain), c.board);
    EXPECT_EQ(s.searchLevel, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Search, ChoiceTest,
    testing::Values(
        // [7] and [8] both leave 0 after A's only reply: the later chain wins, twice counted.
        ChoiceCase{
            "EqualValueLaterChainWins", Node({{7, 1}, {8, 1}, {0, 1}}), 1, {8}, 2, BoardOf({{7, 1}, {9, 1}, {0, 1}})},
        // Greedy play would not tell [9] from [7] (neither scores now), but after [9]
        // A's pit 0 reaches pit 2 and captures pit 10: [9] is worth -2, [7] 0.
        ChoiceCase{
            "DepthOneSeesTheReply", Node({{7, 1}, {9, 2}, {0, 2}}), 1, {7}, 1, BoardOf({{8, 1}, {9, 2}, {0, 2}})},
        ChoiceCase{"GameOverChainIsChosen",
                   Node({{12, 1}, {0, 2}, {3, 1}, {6, 4}, {13, 1}}),
                   3,
                   {12},
                   1,
                   BoardOf({{6, 7}, {13, 2}})},
        // The capture chain [12, 11] gains 3 at once and A cannot answer it.
        ChoiceCase{"CaptureChainBeatsPlainMove",
                   Node({{11, 1}, {12, 1}, {0, 1}, {3, 2}}),
                   1,
                   {12, 11},
                   2,
                   BoardOf({{13, 3}, {3, 2}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Search, NoMoveOrNoDepthLeavesBestChain) {
    CComputerSearch s;
    s.bestChain->top = 0;
    s.bestChain->chain[0] = 42;
    s.searchDepth = 3;
    EXPECT_EQ(s.ChooseComputerChain(Node({{0, 3}})), 0);  // B has no seeds
    s.searchDepth = 0;
    EXPECT_EQ(s.ChooseComputerChain(Node({{0, 3}, {9, 2}})), 0);
    s.searchDepth = -4;
    EXPECT_EQ(s.ChooseComputerChain(Node({{0, 3}, {9, 2}})), 0);
    EXPECT_EQ(s.bestChain->chain[0], 42);
    EXPECT_EQ(s.searchLevel, 0);
}

// Search on a node at level 0: B to move, with chains [7] (worth 0 to B after
// A's only reply) and [9] (worth -2: A's reply captures). The window decides
// what is returned and how many positions are visited.
TEST(Search, WindowLeavesAndCutOffs) {
    const MoveRecord node = Node({{7, 1}, {9, 2}, {0, 2}});
    struct Case {
        const char* name;
        int depth;
        int alpha, beta;
        int value;
        std::uint64_t positions;
    } cases[] = {
        {"FullWindow", 2, -200, 200, 0, 5},
        {"FailsHardBelowAlpha", 2, 10, 20, 10, 5},
        // [7]'s reply leaves 0, below the child's alpha of 50: the child returns 50,
        // which brings alpha to beta and cuts [9] off.
        {"FirstChainCutsOff", 2, -200, -50, -50, 3},
        {"DepthReachedIsALeaf", 0, -200, 200, 0, 1},
    };
    for (const Case& c : cases) {
        CComputerSearch s;
        s.searchDepth = c.depth;
        s.searchLevel = -1;
        s.searchedPositions = 0;
        EXPECT_EQ(s.Search(node, c.alpha, c.beta), c.value) << c.name;
        EXPECT_EQ(s.searchedPositions, c.positions) << c.name;
        EXPECT_EQ(s.searchLevel, -1) << c.name;
    }
}

// A side without seeds is a leaf at once, scored by the stores alone and not
// clamped to the window; seeds in the other side's pits do not count.
TEST(Search, SideWithoutSeedsIsScoredAtOnce) {
    CComputerSearch s;
    s.searchDepth = 5;
    s.searchLevel = -1;
    const MoveRecord aToMove = Node({{6, 3}, {13, 5}, {9, 7}}, 13);
    EXPECT_EQ(s.Search(aToMove, -1, 1), 3 - 5);
    EXPECT_EQ(s.searchedPositions, 1u);
    const MoveRecord bToMove = Node({{6, 3}, {13, 5}, {2, 7}}, 2);
    EXPECT_EQ(s.Search(bToMove, -200, 200), 5 - 3);
}

// The search must give exactly what the plain reference gives: chain, count,
// board and the number of positions searched, on reachable positions of every
// level and beyond.
TEST(Search, MatchesReferenceOnReachablePositions) {
    CComputerSearch fast;
    mowra::reference::ReferenceSearch plain;
    for (int seeds : mowra::bench_search::kSeedsPerPit) {
        const auto roots = mowra::bench_search::PositionSet(seeds);  // the benchmark's sets
        ASSERT_EQ(roots.size(), 200u);
        for (int depth : {1, 3, 5}) {
            fast.searchDepth = plain.searchDepth = depth;
            for (size_t i = 0; i < roots.size(); ++i) {
                const int fastCount = fast.ChooseComputerChain(roots[i]);
                const int plainCount = plain.ChooseComputerChain(roots[i]);
                SCOPED_TRACE(testing::Message() << "seeds " << seeds << " depth " << depth << " position " << i);
                ASSERT_EQ(fastCount, plainCount);
                ASSERT_EQ(ChainOf(*fast.bestChain), ChainOf(plain.bestChain));
                ASSERT_EQ(BoardOf(*fast.bestChain), BoardOf(plain.bestChain));
                ASSERT_EQ(fast.searchedPositions, plain.searchedPositions);
            }
        }
    }
}

// Small boards reach deep levels (depths above 13 search as 13: one record
// per level, never overrun); piles of a lap or more and scores beyond the
// window are searched less deep.
TEST(Search, MatchesReferenceOnOddBoardsAndDepthLimit) {
    const std::vector<int> smallDepths = {2, 7, 13, 14, 40};
    const std::vector<int> largeDepths = {1, 2, 4};
    const struct {
        MoveRecord root;
        const std::vector<int>& depths;
    } cases[] = {
        {Node({{0, 1}, {2, 1}, {8, 1}, {11, 2}}), smallDepths},
        {Node({{1, 2}, {4, 1}, {7, 1}, {10, 1}, {12, 1}}), smallDepths},
        {Node({{0, 1}, {2, 1}, {3, 2}, {5, 1}, {7, 1}, {9, 2}, {10, 1}, {12, 1}}), smallDepths},
        {Node({{0, 13}, {5, 1}, {7, 13}, {12, 27}, {6, 3}}), largeDepths},
        {Node({{3, 40}, {9, 26}, {10, 1}}), largeDepths},
        {Node({{2, 1}, {5, 1}, {6, 30}, {9, 1}, {12, 1}, {13, 250}}), smallDepths},
    };
    for (const auto& c : cases) {
        for (int depth : c.depths) {
            CComputerSearch fast;
            mowra::reference::ReferenceSearch plain;
            fast.searchDepth = plain.searchDepth = depth;
            const int fastCount = fast.ChooseComputerChain(c.root);
            ASSERT_EQ(fastCount, plain.ChooseComputerChain(c.root)) << "depth " << depth;
            ASSERT_EQ(ChainOf(*fast.bestChain), ChainOf(plain.bestChain)) << "depth " << depth;
            ASSERT_EQ(BoardOf(*fast.bestChain), BoardOf(plain.bestChain)) << "depth " << depth;
            ASSERT_EQ(fast.searchedPositions, plain.searchedPositions) << "depth " << depth;
        }
    }
}

TEST(Search, DepthAboveThirteenSearchesAsThirteen) {
    const MoveRecord root = Node({{1, 2}, {4, 1}, {7, 1}, {10, 1}, {12, 1}});
    CComputerSearch at13, at20;
    at13.searchDepth = 13;
    at20.searchDepth = 20;
    EXPECT_EQ(at13.ChooseComputerChain(root), at20.ChooseComputerChain(root));
    EXPECT_EQ(ChainOf(*at13.bestChain), ChainOf(*at20.bestChain));
    EXPECT_EQ(at13.searchedPositions, at20.searchedPositions);
}

// The same position gives the same chain, count and board, whatever was
// searched before and in whichever search object.
TEST(Search, SamePositionSameChoice) {
    const auto roots = mowra::SampleReachablePositions(5, 30, 77);
    CComputerSearch first, second;
    first.searchDepth = second.searchDepth = 3;
    std::vector<std::tuple<int, Chain, Board>> firstRun;
    for (const MoveRecord& root : roots) {
        const int count = first.ChooseComputerChain(root);
        firstRun.emplace_back(count, ChainOf(*first.bestChain), BoardOf(*first.bestChain));
    }
    for (size_t i = roots.size(); i-- > 0;) {
        const int count = second.ChooseComputerChain(roots[i]);
        EXPECT_EQ(std::make_tuple(count, ChainOf(*second.bestChain), BoardOf(*second.bestChain)), firstRun[i]);
        const int again = first.ChooseComputerChain(roots[i]);
        EXPECT_EQ(std::make_tuple(again, ChainOf(*first.bestChain), BoardOf(*first.bestChain)), firstRun[i]);
    }
}

TEST(SamplePositions, AreDistinctDeterministicAndPlayable) {
    const auto a = mowra::SampleReachablePositions(6, 200, 9);
    const auto b = mowra::SampleReachablePositions(6, 200, 9);
    ASSERT_EQ(a.size(), 200u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(BoardOf(a[i]), BoardOf(b[i]));
        int total = 0, sideA = 0, sideB = 0;
        for (int p = 0; p < 14; ++p) total += a[i].board[p];
        for (int p = 0; p < 6; ++p) sideA += a[i].board[p], sideB += a[i].board[p + 7];
        EXPECT_EQ(total, 72);
        EXPECT_GT(sideA, 0);
        EXPECT_GT(sideB, 0);
        EXPECT_LE(a[i].chain[0], 5) << "side B is to move";
        for (size_t j = 0; j < i; ++j) EXPECT_NE(BoardOf(a[i]), BoardOf(a[j]));
    }
}

}  // namespace
