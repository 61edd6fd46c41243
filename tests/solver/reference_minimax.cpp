/*
 * Finds exact game values by negamax with alpha-beta. Value and ValueAfter set aside the store
 * difference already banked, then Gain and GainAfter call each other on boards with empty stores
 * until a sweep ends the game. Bounds proven in Gain stay in the map between calls on the same
 * object, so later positions can reuse them.
 */
#include "tests/solver/reference_minimax.h"

#include <algorithm>
#include <stdexcept>

#include "game/rules.h"

namespace mowra::solver_test {

namespace {

int Difference(const FullBoard& b, bool sideB) { return sideB ? b[13] - b[6] : b[6] - b[13]; }

// Twelve pits of up to 255 hold at most 3060 seeds, so no gain reaches this, and it can be negated
// and shifted by a gain without overflow.
constexpr int kInfinity = 1 << 20;

}  // namespace

int ReferenceMinimax::ValueAfter(const FullBoard& board, bool sideB, int pit) {
    FullBoard pits = board;
    pits[6] = pits[13] = 0;
    return Difference(board, sideB) + GainAfter(pits, sideB, pit, -kInfinity, kInfinity);
}

int ReferenceMinimax::Value(const FullBoard& board, bool sideB) {
    FullBoard swept = board;
    if (SweepIfGameOver(swept.data())) return Difference(swept, sideB);
    FullBoard pits = board;
    pits[6] = pits[13] = 0;
    return Difference(board, sideB) + Gain(pits, sideB, -kInfinity, kInfinity);
}

int ReferenceMinimax::GainAfter(const FullBoard& board, bool sideB, int pit, int alpha, int beta) {
    FullBoard next = board;
    const bool again = Sow(next.data(), pit);
    const bool over = SweepIfGameOver(next.data());
    const int stored = Difference(next, sideB);
    if (over) return stored;
    next[6] = next[13] = 0;
    if (again) return stored + Gain(next, sideB, alpha - stored, beta - stored);
    // The other side's gain counts against the mover, so the window is negated and swapped. With
    // stored 2 and a window of (1, 5) the reply is searched in (-3, 1), and a reply gain of 0
    // gives 2.
    return stored - Gain(next, !sideB, stored - beta, stored - alpha);
}

int ReferenceMinimax::Gain(const FullBoard& board, bool sideB, int alpha, int beta) {
    Key key{sideB ? 1ull << 63 : 0, 0};
    for (int i = 0; i < 6; ++i) {
        if (board[i] > 255 || board[i + 7] > 255) throw std::range_error("the reference keeps pits of up to 255");
        key.pitsA |= static_cast<std::uint64_t>(board[i]) << (8 * i);
        key.pitsB |= static_cast<std::uint64_t>(board[i + 7]) << (8 * i);
    }
    Proven proven{-kInfinity, kInfinity};
    if (auto found = gains_.find(key); found != gains_.end()) proven = found->second;
    if (proven.lower >= beta) return proven.lower;
    if (proven.upper <= alpha) return proven.upper;
    if (proven.lower == proven.upper) return proven.lower;
    int best = -kInfinity;
    const int first = sideB ? 7 : 0;
    // The pits next to the store first: in pit order 2 seeds a pit take
    // minutes, in this order a tenth of a second.
    for (int pit = first + 5; pit >= first; --pit) {
        if (board[pit] == 0) continue;
        best = std::max(best, GainAfter(board, sideB, pit, std::max(alpha, best), beta));
        if (best >= beta) break;
    }
    // Fail-soft: below alpha the value is at most best, at beta at least best.
    if (best <= alpha)
        proven.upper = std::min(proven.upper, best);
    else if (best >= beta)
        proven.lower = std::max(proven.lower, best);
    else
        proven = {best, best};
    // Stored by key, not through the iterator found earlier, since the searches in between may
    // have rehashed the map.
    gains_[key] = proven;
    return best;
}

}  // namespace mowra::solver_test
