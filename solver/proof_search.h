// One thread's proof search: null-window alpha-beta to the end of the game,
// over tables that other threads may share. Every bound it keeps is proven.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "game/rules.h"
#include "solver/endgame_table.h"
#include "solver/transposition_table.h"

namespace mowra::solver {

// A position seen from the side to move: its pits are 0-5, the other side's
// 7-12, as side A and B on the rules' board. Both stores are kept at 0: what
// has been stored does not change what can still be gained.
using Node = PaddedBoard;

int SeedsInPlay(const Node& node);

// One move of the side to move, played by the rules, and what follows it.
struct Child {
    Node node;  // the next position, seen from whoever moves there
    int seeds;  // in node's pits
    int pit;
    int gain;    // store difference the move (and an end sweep) earned the mover
    bool over;   // the game ended: gain is all there is
    bool again;  // the mover moves again in node; otherwise the other side does
    int order;   // larger is tried first
    bool taken;  // its value is already in the node's best
};

// Plays `pit` of `from` (holding `seeds` in its pits) with the rules library.
void Play(const Node& from, int seeds, int pit, Child& c);

// The value of the child position, for whoever moves there, turned into the
// mover's value of the move.
inline int ValueOfMove(const Child& c, int childValue) { return c.again ? c.gain + childValue : c.gain - childValue; }

// Positions some thread is searching now, by a hash of their pits: a thread
// that meets a position another is busy with searches its other moves
// first, so that two threads split a node's moves instead of proving the
// same one side by side. A clash of hashes only changes an order.
class BusyPositions {
public:
    static constexpr std::size_t kSlots = std::size_t{1} << 16;
    static std::size_t SlotOf(const PitKey& key) {
        return static_cast<std::size_t>((key.low * 0x9e3779b97f4a7c15ull ^ key.high * 0xc2b2ae3d27d4eb4full) >> 48);
    }
    bool Busy(std::size_t slot) const { return slots_[slot].load(std::memory_order_relaxed) != 0; }
    void Enter(std::size_t slot) { slots_[slot].fetch_add(1, std::memory_order_relaxed); }
    void Leave(std::size_t slot) { slots_[slot].fetch_sub(1, std::memory_order_relaxed); }

private:
    std::atomic<std::uint16_t> slots_[kSlots] = {};
};

class ProofSearch {
public:
    ProofSearch(TranspositionTable& table, EndgameTable& endgame) : table_(table), endgame_(endgame) {}

    // The search stops as soon as one of these holds true (checked every few
    // thousand nodes); either may be null.
    void SetStopFlags(const std::atomic<bool>* stop, const std::atomic<bool>* alsoStop) {
        stop_ = stop;
        alsoStop_ = alsoStop;
    }
    // Called about every million nodes.
    void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }
    // Asked every few thousand nodes with Added(): true stops the search so
    // that the table can grow; the caller then searches again.
    void SetGrowthCheck(std::function<bool(std::uint64_t added)> wantsGrowth) { wantsGrowth_ = std::move(wantsGrowth); }
    // A second thread tries the moves of positions holding at least `seeds`
    // (the top of the tree) in the opposite order, so that it proves other
    // subtrees than the first thread does at the same time.
    void SetOtherOrderFrom(int seeds) { otherOrderFrom_ = seeds; }
    // Threads that share `busy` split the moves of positions with at least
    // `seeds` seeds (null: this thread searches alone).
    void SetBusyPositions(BusyPositions* busy, int seeds) {
        busy_ = busy;
        busyFrom_ = seeds;
    }

    // Fail-soft: the value when it lies inside (alpha, beta), else a bound
    // beyond the window. Meaningless once Stopped().
    int Search(const Node& node, int seeds, int alpha, int beta);

    bool Stopped() const { return stopped_; }
    bool StoppedToGrow() const { return stoppedToGrow_; }
    // Clears a stop for growth; the counts go on.
    void Resume() {
        stopped_ = false;
        stoppedToGrow_ = false;
    }
    std::uint64_t Nodes() const { return nodes_; }
    // Positions this search added to the table (not replacing one).
    std::uint64_t Added() const { return added_.load(std::memory_order_relaxed); }
    void Restart();

private:
    int EndgameValue(const Node& node, int seeds);
    bool CheckStop();
    int Children(const Node& node, int seeds, int hint, Child children[], int order[]) const;

    TranspositionTable& table_;
    EndgameTable& endgame_;
    const std::atomic<bool>* stop_ = nullptr;
    const std::atomic<bool>* alsoStop_ = nullptr;
    std::function<void()> tick_;
    std::function<bool(std::uint64_t)> wantsGrowth_;
    int otherOrderFrom_ = 1000;
    BusyPositions* busy_ = nullptr;
    int busyFrom_ = 1000;
    std::uint64_t nodes_ = 0;
    // Written by this search's thread only; the first thread reads the
    // helpers' while they run, to see how full the table is.
    std::atomic<std::uint64_t> added_{0};
    std::uint64_t nextCheck_ = 0;
    bool stopped_ = false;
    bool stoppedToGrow_ = false;
};

}  // namespace mowra::solver
