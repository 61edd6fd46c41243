// Perfect play: the value of a position when both sides play their best to
// the end of the game, proven by searching the whole game tree.
//
// The value is the final difference of the stores, the side to move minus the
// other. Moves are played with the rules library (Sow, then SweepIfGameOver
// after every move, as a match plays them): a last seed in the mover's store
// gives the same side another move; the game ends as soon as one side's pits
// are empty.
//
// The search is a null-window alpha-beta (MTD(f)) over single moves with a
// table of proven bounds; see docs/solver.md.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/rules.h"

namespace mowra::solver {

class EndgameTable;
class TranspositionTable;
struct ProvenBounds;

enum class Side { kA, kB };

// Positions with up to this many seeds in the pits are solved exactly once and
// kept in the endgame table (measured best for 3 and 4 seeds a pit).
inline constexpr int kDefaultEndgameSeeds = 8;

// The default table: 4 GiB.
inline constexpr std::size_t kDefaultTableMegabytes = 4096;

// The endgame table that is built whole (see endgame_builder.h) holds every
// position with up to this many seeds: 522 MB, built in about two minutes on
// two cores. It pays for positions with more than kBuiltEndgameFrom seeds in
// the pits; smaller ones (a new game of 3 seeds a pit: 36) are solved in
// seconds without it.
inline constexpr int kBuiltEndgameSeeds = 22;
inline constexpr int kBuiltEndgameFrom = 40;

// Where a solve stands: lower <= value <= upper, proven.
struct Progress {
    int lower = 0;
    int upper = 0;
    std::uint64_t nodes = 0;
};

struct Solution {
    bool complete = false;  // false: stopped; lower..upper is what was proven
    int lower = 0;          // the value when complete (lower == upper)
    int upper = 0;
    std::vector<int> best;  // complete only: every pit that keeps the value, in pit order
    std::uint64_t nodes = 0;
    // Nodes searched by each thread, the first one's first: a helper that
    // never ran shows 0. They add up to nodes.
    std::vector<std::uint64_t> threadNodes;
};

struct MoveValue {
    int pit;
    int value;  // the final store difference for the side that moves, after this move
};

struct Analysis {
    bool complete = false;         // false: stopped; moves holds the pits finished before
    std::vector<MoveValue> moves;  // every legal pit, in pit order
    std::uint64_t nodes = 0;
    std::vector<std::uint64_t> threadNodes;  // as in Solution
};

class ProofSearch;
class BusyPositions;
using Node = PaddedBoard;  // a position as the search sees it (proof_search.h)

class Solver {
public:
    // The tables take at most tableBytes: a quarter at most for the endgame
    // table (positions with up to endgameSeeds seeds in the pits), the rest
    // for the bounds of larger positions. They are kept from one position to
    // the next: what is proven stays true. With threads > 1, helper threads
    // search the same positions in another order and share the tables.
    explicit Solver(std::size_t tableBytes, int endgameSeeds = kDefaultEndgameSeeds, int threads = 1);
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // From now on positions with up to table->MaxSeeds() seeds take their
    // values from `table` (one built whole, or loaded from a file; a value it
    // lacks is found when first needed) instead of the lazily filled one.
    void UseEndgameTable(std::unique_ptr<EndgameTable> table);

    // Checked every few thousand nodes: when it holds true, the search stops.
    void SetStopFlag(const std::atomic<bool>* stop);
    // Called about every million nodes and whenever a bound is proven.
    void SetProgress(std::function<void(const Progress&)> report) { report_ = std::move(report); }

    // Every `every`, a solve stops its threads for a moment and calls
    // `save` with the bounds of the position proven so far (so that a
    // killed process loses at most that much); the search then goes on.
    void SetCheckpoint(std::chrono::steady_clock::duration every, std::function<void(const Progress&)> save);

    // board: 14 counts as the rules lay them out (pits 0-5 of A, store 6,
    // pits 7-12 of B, store 13), no negative count. knownLower..knownUpper:
    // bounds of the value already proven (by a solve stopped before).
    Solution Solve(const int board[kBoardPlaces], Side toMove, int knownLower = INT_MIN, int knownUpper = INT_MAX);
    Analysis Analyse(const int board[kBoardPlaces], Side toMove);

    // What the solves so far have proven, position by position; only while
    // no solve runs. The table keeps what it has room for.
    void ForEachProven(const std::function<void(const ProvenBounds&)>& visit) const;
    void AddProven(const ProvenBounds& bounds);

private:
    // Resets the counters and turns the board to the side to move; true when
    // the game is already over there (sweptGain: what the sweep gave).
    bool Start(const int board[kBoardPlaces], Side toMove, Node& root, int& storeDifference, int& sweptGain);
    // One null-window (or wider) search of `node`, helpers included, the
    // table grown as it fills.
    int Prove(const Node& node, int seeds, int alpha, int beta);
    int SearchWithHelpers(const Node& node, int seeds, int alpha, int beta);
    bool ExactValue(const Node& node, int& value, int lower, int upper);
    bool CheckpointDue() const;
    bool MoveAtLeast(const Node& node, int pit, int target, bool& holds);
    bool MoveValueOf(const Node& node, int base, int pit, int& value);
    void Report();
    // Nodes by thread for this solve so far, the first thread's included.
    std::vector<std::uint64_t> ThreadNodes() const;

    std::unique_ptr<TranspositionTable> table_;
    std::unique_ptr<EndgameTable> endgame_;
    std::unique_ptr<ProofSearch> search_;
    int threads_ = 1;
    std::unique_ptr<BusyPositions> busy_;  // with helpers only
    const std::atomic<bool>* stop_ = nullptr;
    std::function<void(const Progress&)> report_;
    std::function<void(const Progress&)> save_;
    std::chrono::steady_clock::duration checkpointEvery_{};
    std::chrono::steady_clock::time_point lastCheckpoint_{};
    bool inSolve_ = false;                         // checkpoints only within Solve: its bounds are the position's
    std::uint64_t helperNodes_ = 0;                // this solve's, finished passes only
    std::vector<std::uint64_t> nodesByHelper_;     // the same, helper by helper
    std::uint64_t kept_ = 0;                       // positions in the table
    std::function<std::uint64_t()> helpersAdded_;  // while helpers run: what they added
    bool stopped_ = false;
    // Bounds of what is being solved, for progress reports: the position's
    // value is rootBase_ + rootSign_ * (the value being searched).
    int rootBase_ = 0;
    int rootSign_ = 1;
    int rootLower_ = 0;
    int rootUpper_ = 0;
};

}  // namespace mowra::solver
