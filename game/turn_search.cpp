#include "game/turn_search.h"

#include "game/rules.h"

namespace mowra::turn_search {
namespace {

constexpr int kLap = 13;  // places a side sows into: 6 own pits, own store, 6 opposing pits

constexpr int FirstPit(int side) { return side == kSideA ? 0 : 7; }
constexpr int OwnStore(int side) { return side == kSideA ? kStoreA : kStoreB; }
constexpr Side Other(Side side) { return side == kSideA ? kSideB : kSideA; }

// The place `step` places after the side's first pit, skipping the other store.
constexpr int CyclePlace(int side, int step) {
    int place = FirstPit(side) + step % kLap;
    return place >= kBoardPlaces ? place - kBoardPlaces : place;
}

// Sowing n < 13 seeds from a pit adds one seed to each of the next n places of
// the side's cycle: one row per (side, pit, n). Whole laps add the lap row.
struct SowTables {
    Board add[2][kPitsPerSide][kLap];
    signed char last[2][kPitsPerSide][kLap];
    Board lap[2];
};

constexpr SowTables MakeSowTables() {
    SowTables t{};
    for (int side = 0; side < 2; ++side) {
        for (int s = 0; s < kLap; ++s) t.lap[side].b[CyclePlace(side, s)] = 1;
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            for (int n = 0; n < kLap; ++n) {
                for (int k = 1; k <= n; ++k) t.add[side][pit][n].b[CyclePlace(side, pit + k)] += 1;
                t.last[side][pit][n] = static_cast<signed char>(CyclePlace(side, pit + n));
            }
        }
    }
    return t;
}

constexpr SowTables kSow = MakeSowTables();

inline void Add(Board& b, const Board& row) {
    for (int i = 0; i < 16; ++i) b.b[i] += row.b[i];
}

// Same result as Sow() for a pit of `side`.
inline bool SowPit(Board& b, Side side, int pit) {
    const int index = pit - FirstPit(side);
    const int n = b.b[pit];
    b.b[pit] = 0;
    int last;
    if (static_cast<unsigned>(n) < static_cast<unsigned>(kLap)) {
        Add(b, kSow.add[side][index][n]);
        last = kSow.last[side][index][n];
    } else if (n < 0) {
        return false;  // nothing to sow
    } else {
        const int laps = n / kLap;
        const int rest = n % kLap;
        for (int i = 0; i < 16; ++i) b.b[i] += laps * kSow.lap[side].b[i];
        Add(b, kSow.add[side][index][rest]);
        last = kSow.last[side][index][rest];
    }
    const bool ownPit = static_cast<unsigned>(last - FirstPit(side)) < static_cast<unsigned>(kPitsPerSide);
    if (ownPit && b.b[last] == 1 && b.b[FacingPit(last)] >= 1) {
        b.b[OwnStore(side)] += b.b[FacingPit(last)] + 1;
        b.b[FacingPit(last)] = 0;
        b.b[last] = 0;
    }
    return last == OwnStore(side);
}

inline bool SideEmpty(const Board& b, int firstPit) {
    int most = b.b[firstPit];
    for (int i = firstPit + 1; i < firstPit + kPitsPerSide; ++i) most = most > b.b[i] ? most : b.b[i];
    return most <= 0;
}

inline void SweepSide(Board& b, int firstPit, int store) {
    for (int i = firstPit; i < firstPit + kPitsPerSide; ++i) {
        b.b[store] += b.b[i];
        b.b[i] = 0;
    }
}

// Same result as SweepIfGameOver().
inline bool Sweep(Board& b) {
    if (SideEmpty(b, 0)) {
        SweepSide(b, 7, kStoreB);
        return true;
    }
    if (SideEmpty(b, 7)) {
        SweepSide(b, 0, kStoreA);
        return true;
    }
    return false;
}

inline int Score(const Board& b, Side side) {
    return side == kSideA ? b.b[kStoreA] - b.b[kStoreB] : b.b[kStoreB] - b.b[kStoreA];
}

inline bool HasSeeds(const Board& b, Side side) {
    const int first = FirstPit(side);
    int any = 0;
    for (int i = first; i < first + kPitsPerSide; ++i) any |= b.b[i];
    return any != 0;
}

// Walks the chains of `side` from `board` (movesBefore moves already in the
// chain), depth first in pit order, and folds each complete chain's value into
// alpha. Returns true on a cut-off, which ends the whole node.
template <bool kChildrenAreLeaves>
bool ExpandChains(Negamax& s, const Board& board, Side side, int movesBefore, int level, int& alpha, int beta) {
    const int first = FirstPit(side);
    for (int pit = first; pit < first + kPitsPerSide; ++pit) {
        if (board.b[pit] == 0) continue;
        Board next = board;
        const bool extra = SowPit(next, side, pit);
        if (extra && !Sweep(next) && movesBefore + 1 < kMaxChainMoves) {
            if (ExpandChains<kChildrenAreLeaves>(s, next, side, movesBefore + 1, level, alpha, beta)) return true;
            continue;
        }
        int childValue;
        if constexpr (kChildrenAreLeaves) {
            ++s.positions;
            childValue = Score(next, Other(side));
        } else {
            childValue = s.Node(next, Other(side), level + 1, -beta, -alpha);
        }
        if (-childValue > alpha) alpha = -childValue;
        if (alpha >= beta) return true;
    }
    return false;
}

}  // namespace

int Negamax::Node(const Board& board, Side side, int level, int alpha, int beta) {
    ++positions;
    if (level >= depth || !HasSeeds(board, side)) return Score(board, side);
    if (level + 1 >= depth)
        ExpandChains<true>(*this, board, side, 0, level, alpha, beta);
    else
        ExpandChains<false>(*this, board, side, 0, level, alpha, beta);
    return alpha;
}

}  // namespace mowra::turn_search
