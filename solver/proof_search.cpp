#include "solver/proof_search.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "game/rules.h"

namespace mowra::solver {

namespace {

constexpr int kOwnStore = kStoreA;
constexpr int kUnknown = -1000;

// The other side's view of the same position.
void Flip(int b[kPaddedBoardPlaces]) {
    for (int i = 0; i < kSideBOffset; ++i) std::swap(b[i], b[i + kSideBOffset]);
}

PitKey KeyOf(const int b[kPaddedBoardPlaces]) {
    PitKey key;
    for (int i = 0; i < kPitsPerSide; ++i) key.low |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    key.low |= static_cast<std::uint64_t>(b[7]) << 48 | static_cast<std::uint64_t>(b[8]) << 56;
    for (int i = 0; i < 4; ++i) key.high |= static_cast<std::uint32_t>(b[9 + i]) << (8 * i);
    return key;
}

}  // namespace

int SeedsInPlay(const Node& node) {
    int seeds = 0;
    for (int i = 0; i < kPitsPerSide; ++i) seeds += node.b[i] + node.b[i + kSideBOffset];
    return seeds;
}

// Side A's pits, store and B's pits are places 0-12 of its sowing cycle
// (B's store is skipped), so the side to move sows along the board itself.
constexpr int kCycle = kStoreB;

void Play(const Node& from, int seeds, int pit, Child& c) {
    // The rules library's Sow and SweepIfGameOver, written out for the side
    // to move with both stores empty (the search's inner loop; the tests
    // compare the two on every kind of move).
    c.node = from;
    int* b = c.node.b;
    c.pit = pit;
    const int n = b[pit];
    b[pit] = 0;
    int last = pit + n;
    if (last < kCycle) {
        for (int place = pit + 1; place <= last; ++place) ++b[place];
    } else {
        const int laps = n / kCycle;
        for (int place = 0; place < kCycle; ++place) b[place] += laps;
        last = pit;
        for (int k = n % kCycle; k > 0; --k) {
            if (++last == kCycle) last = 0;
            ++b[last];
        }
    }
    if (last < kOwnStore && b[last] == 1 && b[FacingPit(last)] > 0) {
        b[kOwnStore] += b[FacingPit(last)] + 1;
        b[FacingPit(last)] = 0;
        b[last] = 0;
    }
    c.again = last == kOwnStore;
    int own = 0;
    int other = 0;
    for (int i = 0; i < kPitsPerSide; ++i) {
        own += b[i];
        other += b[i + kStoreA + 1];
    }
    c.over = own == 0 || other == 0;
    c.gain = b[kOwnStore];
    if (c.over) {
        c.gain += own - other;
        for (int i = 0; i < kPitsPerSide; ++i) b[i] = b[i + kStoreA + 1] = 0;
        c.seeds = 0;
    } else {
        c.seeds = seeds - b[kOwnStore];
    }
    b[kOwnStore] = 0;
    if (!c.over && !c.again) Flip(b);
}

void ProofSearch::Restart() {
    nodes_ = 0;
    added_.store(0, std::memory_order_relaxed);
    nextCheck_ = 0;
    stopped_ = false;
    stoppedToGrow_ = false;
}

bool ProofSearch::CheckStop() {
    if (stopped_) return true;
    if (nodes_ < nextCheck_) return false;
    nextCheck_ = nodes_ + 4096;
    if ((stop_ != nullptr && stop_->load(std::memory_order_relaxed)) ||
        (alsoStop_ != nullptr && alsoStop_->load(std::memory_order_relaxed)))
        stopped_ = true;
    else if (wantsGrowth_ && wantsGrowth_(Added()))
        stopped_ = stoppedToGrow_ = true;
    if (tick_ && (nodes_ & ~std::uint64_t{0xfffff}) != ((nodes_ - 4096) & ~std::uint64_t{0xfffff})) tick_();
    return stopped_;
}

// The children of `node`, and in `order` the order to try them: the move that
// proved a bound before, then moves that earn another move (the rightmost
// first: it leaves the others' counts as they were), then by what the move
// gains.
int ProofSearch::Children(const Node& node, int seeds, int hint, Child children[], int order[]) const {
    int count = 0;
    for (int pit = 0; pit < kPitsPerSide; ++pit) {
        if (node.b[pit] == 0) continue;
        Child& c = children[count];
        Play(node, seeds, pit, c);
        c.taken = false;
        c.order = pit == hint ? 10000 : c.again ? 1000 + pit : 10 * c.gain + pit;
        int at = count++;
        for (; at > 0 && children[order[at - 1]].order < c.order; --at) order[at] = order[at - 1];
        order[at] = count - 1;
    }
    if (seeds >= otherOrderFrom_) std::reverse(order + (hint == TranspositionTable::kNoMove ? 0 : 1), order + count);
    return count;
}

// Every move of a small endgame, to the end, once: the exact value is kept.
int ProofSearch::EndgameValue(const Node& node, int seeds) {
    const std::size_t at = endgame_.IndexOf(node.b, seeds);
    int known = 0;
    if (endgame_.Find(at, known)) return known;
    ++nodes_;
    if (CheckStop()) return 0;
    int best = kUnknown;
    for (int pit = 0; pit < kPitsPerSide; ++pit) {
        if (node.b[pit] == 0) continue;
        Child c;
        Play(node, seeds, pit, c);
        int v = c.gain;
        if (!c.over) v = ValueOfMove(c, EndgameValue(c.node, c.seeds));
        if (stopped_) return 0;
        best = std::max(best, v);
    }
    endgame_.Keep(at, best);
    return best;
}

int ProofSearch::Search(const Node& node, int seeds, int alpha, int beta) {
    if (seeds <= endgame_.MaxSeeds()) return EndgameValue(node, seeds);
    ++nodes_;
    if (CheckStop()) return 0;  // the caller throws the result away
    int lower = -seeds;
    int upper = seeds;
    int hint = TranspositionTable::kNoMove;
    const bool kept = seeds <= TranspositionTable::kMaxSeedsInPlay;
    PitKey key;
    if (kept) {
        key = KeyOf(node.b);
        Bounds bounds;
        if (table_.Find(key, bounds)) {
            lower = std::max(lower, bounds.lower);
            upper = std::min(upper, bounds.upper);
            hint = bounds.move;
        }
    }
    if (lower >= beta) return lower;
    if (upper <= alpha) return upper;
    alpha = std::max(alpha, lower);
    beta = std::min(beta, upper);

    Child children[kPitsPerSide];
    int order[kPitsPerSide];
    const int count = Children(node, seeds, hint, children, order);
    // The children's look-ups come soon: start loading them now.
    std::size_t endgameAt[kPitsPerSide];
    for (int i = 0; i < count; ++i) {
        const Child& c = children[i];
        if (c.over) continue;
        if (c.seeds <= endgame_.MaxSeeds()) {
            endgameAt[i] = endgame_.IndexOf(c.node.b, c.seeds);
            endgame_.Prefetch(endgameAt[i]);
        } else if (c.seeds <= TranspositionTable::kMaxSeedsInPlay) {
            table_.Prefetch(KeyOf(c.node.b));
        }
    }
    const std::uint64_t nodesBefore = nodes_;
    int best = kUnknown;
    int bestPit = TranspositionTable::kNoMove;
    int a = alpha;
    // Children whose value is known exactly (the game ended, or the endgame
    // table has it) cost nothing to search: take them first, a cut-off among
    // them spares the others.
    for (int i = 0; i < count; ++i) {
        Child& c = children[i];
        int known = 0;
        if (c.over)
            known = c.gain;
        else if (c.seeds <= endgame_.MaxSeeds() && endgame_.Find(endgameAt[i], known))
            known = ValueOfMove(c, known);
        else
            continue;
        c.taken = true;
        if (known > best) {
            best = known;
            bestPit = c.pit;
            if (known > a) a = known;
        }
    }
    // Shared by threads: this position is being searched, and after the
    // first move, moves into positions another thread is searching wait
    // for the end.
    const bool sharing = busy_ != nullptr && seeds >= busyFrom_ && kept;
    const std::size_t slot = sharing ? BusyPositions::SlotOf(key) : 0;
    if (sharing) busy_->Enter(slot);
    int deferred[kPitsPerSide];
    int deferredCount = 0;
    bool first = true;
    // Searches one move; false once the search has been stopped.
    const auto searchMove = [&](const Child& c) {
        int v;
        if (c.again)
            v = c.gain + Search(c.node, c.seeds, a - c.gain, beta - c.gain);
        else
            v = c.gain - Search(c.node, c.seeds, c.gain - beta, c.gain - a);
        if (stopped_) return false;
        if (v > best) {
            best = v;
            bestPit = c.pit;
            if (v > a) a = v;
        }
        return true;
    };
    for (int i = 0; i < count && a < beta; ++i) {
        const Child& c = children[order[i]];
        if (c.taken) continue;
        if (sharing && !first && c.seeds <= TranspositionTable::kMaxSeedsInPlay && c.seeds >= busyFrom_ &&
            busy_->Busy(BusyPositions::SlotOf(KeyOf(c.node.b)))) {
            deferred[deferredCount++] = order[i];
            continue;
        }
        first = false;
        if (!searchMove(c)) {
            if (sharing) busy_->Leave(slot);
            return 0;
        }
    }
    for (int i = 0; i < deferredCount && a < beta; ++i) {
        const Child& c = children[deferred[i]];
        if (!searchMove(c)) {
            if (sharing) busy_->Leave(slot);
            return 0;
        }
    }
    if (sharing) busy_->Leave(slot);
    if (kept) {
        const int work = std::bit_width(nodes_ - nodesBefore + 1);
        bool added;
        if (best >= beta)
            added = table_.Keep(key, best, upper, bestPit, work);
        else if (best <= alpha)
            added = table_.Keep(key, lower, best, TranspositionTable::kNoMove, work);
        else
            added = table_.Keep(key, best, best, bestPit, work);
        if (added) added_.store(added_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    return best;
}

}  // namespace mowra::solver
