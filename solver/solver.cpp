#include "solver/solver.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "game/rules.h"
#include "solver/endgame_table.h"
#include "solver/transposition_table.h"

namespace mowra::solver {

// A position seen from the side to move: its pits are 0-5, the other side's
// 7-12, as side A and B on the rules' board. Both stores are kept at 0: what
// has been stored does not change what can still be gained.
struct alignas(64) Solver::Node {
    int b[16];
};

namespace {

using Node = Solver::Node;

constexpr int kOwnStore = kStoreA;
constexpr int kOtherStore = kStoreB;
constexpr int kUnknown = -1000;

// The other side's view of the same position.
void Flip(int b[16])
{
    for (int i = 0; i < kPitsPerSide + 1; ++i) std::swap(b[i], b[i + 7]);
}

int SeedsInPlay(const int b[16])
{
    int seeds = 0;
    for (int i = 0; i < kPitsPerSide; ++i) seeds += b[i] + b[i + 7];
    return seeds;
}

PitKey KeyOf(const int b[16])
{
    PitKey key;
    for (int i = 0; i < kPitsPerSide; ++i) key.low |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    key.low |= static_cast<std::uint64_t>(b[7]) << 48 | static_cast<std::uint64_t>(b[8]) << 56;
    for (int i = 0; i < 4; ++i) key.high |= static_cast<std::uint32_t>(b[9 + i]) << (8 * i);
    return key;
}

// One move of the side to move, played by the rules, and what follows it.
struct Child {
    Node node;    // the next position, seen from whoever moves there
    int seeds;    // in node's pits
    int pit;
    int gain;     // store difference the move (and an end sweep) earned the mover
    bool over;    // the game ended: gain is all there is
    bool again;   // the mover moves again in node; otherwise the other side does
    int order;    // larger is tried first
};

void Play(const Node& from, int seeds, int pit, Child& c)
{
    c.node = from;
    int* b = c.node.b;
    c.pit = pit;
    c.again = Sow(b, pit);
    c.over = SweepIfGameOver(b);
    // The stores were empty: what they hold now left the pits.
    c.seeds = seeds - b[kOwnStore] - b[kOtherStore];
    c.gain = b[kOwnStore] - b[kOtherStore];
    b[kOwnStore] = 0;
    b[kOtherStore] = 0;
    if (!c.over && !c.again) Flip(b);
}

// The value of `node` for whoever moves in the child position, turned into
// the mover's value of the move.
inline int ValueOfMove(const Child& c, int childValue) { return c.again ? c.gain + childValue : c.gain - childValue; }

// The children of `node`, and in `order` the order to try them: the move that
// proved a bound before, then moves that earn another move (the rightmost
// first: it leaves the others' counts as they were), then by what the move
// gains.
int Children(const Node& node, int seeds, int hint, Child children[kPitsPerSide], int order[kPitsPerSide])
{
    int count = 0;
    for (int pit = 0; pit < kPitsPerSide; ++pit) {
        if (node.b[pit] == 0) continue;
        Child& c = children[count];
        Play(node, seeds, pit, c);
        c.order = pit == hint ? 10000 : c.again ? 1000 + pit : 10 * c.gain + pit;
        int at = count++;
        for (; at > 0 && children[order[at - 1]].order < c.order; --at) order[at] = order[at - 1];
        order[at] = count - 1;
    }
    return count;
}

}  // namespace

Solver::Solver(std::size_t tableBytes, int endgameSeeds)
    : table_(std::make_unique<TranspositionTable>(tableBytes - tableBytes / 4)),
      endgame_(std::make_unique<EndgameTable>(tableBytes / 4, endgameSeeds))
{
}

Solver::~Solver() = default;

bool Solver::Stopped()
{
    if (stopped_) return true;
    if (nodes_ < nextCheck_) return false;
    nextCheck_ = nodes_ + 4096;
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) stopped_ = true;
    if ((nodes_ & ~std::uint64_t{0xfffff}) != ((nodes_ - 4096) & ~std::uint64_t{0xfffff})) Report();
    return stopped_;
}

void Solver::Report()
{
    if (report_) report_(Progress{rootLower_, rootUpper_, nodes_});
}

// Every move of a small endgame, to the end, once: the exact value is kept.
int Solver::EndgameValue(const Node& node, int seeds)
{
    std::uint8_t& slot = endgame_->Slot(node.b, seeds);
    if (EndgameTable::Known(slot)) return EndgameTable::Decode(slot);
    ++nodes_;
    if (Stopped()) return 0;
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
    slot = EndgameTable::Encode(best);
    return best;
}

int Solver::Search(const Node& node, int seeds, int alpha, int beta)
{
    if (seeds <= endgame_->MaxSeeds()) return EndgameValue(node, seeds);
    ++nodes_;
    if (Stopped()) return 0;  // the caller throws the result away
    int lower = -seeds;
    int upper = seeds;
    int hint = TranspositionTable::kNoMove;
    const bool kept = seeds <= TranspositionTable::kMaxSeedsInPlay;
    PitKey key;
    if (kept) {
        key = KeyOf(node.b);
        Bounds bounds;
        if (table_->Find(key, bounds)) {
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
    // The children's look-ups come soon: start loading their buckets now.
    for (int i = 0; i < count; ++i) {
        const Child& c = children[i];
        if (!c.over && c.seeds > endgame_->MaxSeeds() && c.seeds <= TranspositionTable::kMaxSeedsInPlay)
            table_->Prefetch(KeyOf(c.node.b));
    }
    const std::uint64_t nodesBefore = nodes_;
    int best = kUnknown;
    int bestPit = TranspositionTable::kNoMove;
    int a = alpha;
    for (int i = 0; i < count; ++i) {
        const Child& c = children[order[i]];
        int v;
        if (c.over)
            v = c.gain;
        else if (c.again)
            v = c.gain + Search(c.node, c.seeds, a - c.gain, beta - c.gain);
        else
            v = c.gain - Search(c.node, c.seeds, c.gain - beta, c.gain - a);
        if (stopped_) return 0;
        if (v > best) {
            best = v;
            bestPit = c.pit;
            if (v > a) a = v;
            if (a >= beta) break;
        }
    }
    if (kept) {
        const int work = std::bit_width(nodes_ - nodesBefore + 1);
        if (best >= beta)
            table_->Keep(key, best, upper, bestPit, work);
        else if (best <= alpha)
            table_->Keep(key, lower, best, TranspositionTable::kNoMove, work);
        else
            table_->Keep(key, best, best, bestPit, work);
    }
    return best;
}

// MTD(f): null-window searches close in on the value from both sides.
bool Solver::ExactValue(const Node& node, int& value)
{
    const int seeds = SeedsInPlay(node.b);
    int lower = -seeds;
    int upper = seeds;
    int guess = 0;
    while (lower < upper) {
        const int beta = std::clamp(guess, lower + 1, upper);
        const int v = Search(node, seeds, beta - 1, beta);
        if (stopped_) return false;
        if (v < beta)
            upper = v;
        else
            lower = v;
        guess = v;
        rootLower_ = rootSign_ > 0 ? rootBase_ + lower : rootBase_ - upper;
        rootUpper_ = rootSign_ > 0 ? rootBase_ + upper : rootBase_ - lower;
        Report();
    }
    value = lower;
    return true;
}

bool Solver::MoveAtLeast(const Node& node, int pit, int target, bool& holds)
{
    Child c;
    Play(node, SeedsInPlay(node.b), pit, c);
    if (c.over) {
        holds = c.gain >= target;
        return true;
    }
    if (c.again) {
        const int t = target - c.gain;
        holds = Search(c.node, c.seeds, t - 1, t) >= t;
    } else {
        const int t = c.gain - target;
        holds = Search(c.node, c.seeds, t, t + 1) <= t;
    }
    return !stopped_;
}

bool Solver::MoveValueOf(const Node& node, int base, int pit, int& value)
{
    Child c;
    Play(node, SeedsInPlay(node.b), pit, c);
    if (c.over) {
        value = c.gain;
        return true;
    }
    // Progress shows the bounds of this move's value.
    rootBase_ = base + c.gain;
    rootSign_ = c.again ? 1 : -1;
    rootLower_ = rootBase_ - c.seeds;
    rootUpper_ = rootBase_ + c.seeds;
    int childValue = 0;
    if (!ExactValue(c.node, childValue)) return false;
    value = ValueOfMove(c, childValue);
    return true;
}

namespace {

// The position from the side to move, and the store difference so far.
Node RootOf(const int board[14], Side toMove, int& storeDifference)
{
    Node node{};
    std::memcpy(node.b, board, 14 * sizeof(int));
    if (toMove == Side::kB) Flip(node.b);
    storeDifference = node.b[kOwnStore] - node.b[kOtherStore];
    node.b[kOwnStore] = 0;
    node.b[kOtherStore] = 0;
    return node;
}

// A position where one side has no seeds left is over: the rest are swept.
bool IsOver(const Node& node, int& sweptGain)
{
    Node copy = node;
    if (!SweepIfGameOver(copy.b)) return false;
    sweptGain = copy.b[kOwnStore] - copy.b[kOtherStore];
    return true;
}

// A pit of the position seen from the side to move, as the board numbers it.
int BoardPit(int pit, Side toMove) { return toMove == Side::kB ? pit + 7 : pit; }

}  // namespace

bool Solver::Start(const int board[14], Side toMove, Node& root, int& storeDifference, int& sweptGain)
{
    stopped_ = false;
    nodes_ = 0;
    nextCheck_ = 0;
    root = RootOf(board, toMove, storeDifference);
    return IsOver(root, sweptGain);
}

Solution Solver::Solve(const int board[14], Side toMove)
{
    Solution s;
    Node root;
    int base = 0;
    int swept = 0;
    if (Start(board, toMove, root, base, swept)) {
        s.complete = true;
        s.lower = s.upper = base + swept;
        return s;
    }
    rootBase_ = base;
    rootSign_ = 1;
    const int seeds = SeedsInPlay(root.b);
    rootLower_ = base - seeds;
    rootUpper_ = base + seeds;
    int value = 0;
    const bool solved = ExactValue(root, value);
    s.lower = rootLower_;
    s.upper = rootUpper_;
    if (solved) {
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (root.b[pit] == 0) continue;
            bool keeps = false;
            if (!MoveAtLeast(root, pit, value, keeps)) break;
            if (keeps) s.best.push_back(BoardPit(pit, toMove));
        }
        s.complete = !stopped_;
    }
    s.nodes = nodes_;
    return s;
}

Analysis Solver::Analyse(const int board[14], Side toMove)
{
    Analysis a;
    Node root;
    int base = 0;
    int swept = 0;
    if (!Start(board, toMove, root, base, swept)) {
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (root.b[pit] == 0) continue;
            int value = 0;
            if (!MoveValueOf(root, base, pit, value)) break;
            a.moves.push_back({BoardPit(pit, toMove), base + value});
        }
    }
    a.complete = !stopped_;
    a.nodes = nodes_;
    return a;
}

}  // namespace mowra::solver
