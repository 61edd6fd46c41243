#include "solver/endgame_builder.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "game/rules.h"
#include "solver/proof_search.h"

namespace mowra::solver {

namespace {

// The twelve pits in the table's order.
constexpr int kPlaces[12] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};

// The positions of one count of seeds are walked in the table's order, so a
// position's place is a counter and its own byte is read in sequence. The
// order is the combinatorial number system's: the next position takes one
// seed from the first non-empty pit after the first, and puts it, with
// every seed of the first pit, in the pit before that one.
class PositionWalk {
public:
    PositionWalk(int seeds, std::uint64_t rank) : pits_{}
    {
        // The position of rank `rank`: each divider, from the last, as far
        // right as the rank allows.
        int dividerTop = seeds + 11;
        int place[11];
        for (int i = 10; i >= 0; --i) {
            int c = dividerTop - 1;
            while (Binomial(c, i + 1) > rank) --c;
            rank -= Binomial(c, i + 1);
            place[i] = c;
            dividerTop = c;
        }
        int before = 0;
        for (int i = 0; i < 11; ++i) {
            pits_[i] = place[i] - i - before;
            before += pits_[i];
        }
        pits_[11] = seeds - before;
    }

    // False after the last position (every seed in the first pit).
    bool Next()
    {
        int j = 1;
        while (j < 12 && pits_[j] == 0) ++j;
        if (j == 12) return false;
        --pits_[j];
        const int first = pits_[0];
        pits_[0] = 0;
        pits_[j - 1] = first + 1;
        return true;
    }

    // The position, or false when one side is empty (the game is over
    // there: the table has no value for it).
    bool Position(Node& node) const
    {
        bool own = false;
        bool other = false;
        for (int i = 0; i < 6; ++i) {
            own = own || pits_[i] > 0;
            other = other || pits_[i + 6] > 0;
        }
        if (!own || !other) return false;
        node = Node{};
        for (int i = 0; i < 12; ++i) node.b[kPlaces[i]] = pits_[i];
        return true;
    }

private:
    static std::uint64_t Binomial(int n, int k)
    {
        if (n < k) return 0;
        std::uint64_t r = 1;
        for (int i = 1; i <= k; ++i) r = r * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
        return r;
    }

    int pits_[12];
};

// Positions are valued in batches: the children of a whole batch are found
// and their bytes asked of memory before any is read.
constexpr int kBatch = 32;

struct Pending {
    std::size_t at = 0;
    Node node;
    int moves = 0;
    std::size_t childAt[kPitsPerSide];
    Node child[kPitsPerSide];
    int childSeeds[kPitsPerSide];
    int gain[kPitsPerSide];
    std::uint8_t kind[kPitsPerSide];  // kOver, kAgain or kOther
};
constexpr std::uint8_t kOver = 0;
constexpr std::uint8_t kAgain = 1;
constexpr std::uint8_t kOther = 2;

// Values the positions of one count of seeds, every smaller count known. A
// move that puts no seed in a store leads to a position of the same count;
// when that one is not known yet it is valued first, from its own moves.
// Such moves only carry the mover's seeds towards its store, so this never
// comes back to a position on the way (the sum of every seed's distance
// from its side's far pit only grows along them).
class CountWorker {
public:
    CountWorker(EndgameTable& table, int seeds) : table_(table), seeds_(seeds) {}

    void Add(const Node& node, std::size_t at)
    {
        int known = 0;
        if (table_.Find(at, known)) return;  // valued on the way to another
        Pending& p = batch_[count_++];
        p.at = at;
        p.node = node;
        Expand(p);
        if (count_ == kBatch) Flush();
    }

    void Flush()
    {
        for (int i = 0; i < count_; ++i) Resolve(batch_[i]);
        count_ = 0;
    }

private:
    void Expand(Pending& p) const
    {
        p.moves = 0;
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (p.node.b[pit] == 0) continue;
            Child c;
            Play(p.node, seeds_, pit, c);
            const int m = p.moves++;
            p.gain[m] = c.gain;
            p.kind[m] = c.over ? kOver : c.again ? kAgain : kOther;
            if (!c.over) {
                p.childAt[m] = table_.IndexOf(c.node.b, c.seeds);
                p.childSeeds[m] = c.seeds;
                if (c.seeds == seeds_) p.child[m] = c.node;
                table_.Prefetch(p.childAt[m]);
            }
        }
    }

    int Resolve(const Pending& p)
    {
        int best = -1000;
        for (int m = 0; m < p.moves; ++m) {
            int v = p.gain[m];
            if (p.kind[m] != kOver) {
                int child = 0;
                // A smaller count's is always there; one of this count may
                // still be missing.
                if (!table_.Find(p.childAt[m], child)) child = ValueOf(p.child[m], p.childAt[m]);
                v = p.kind[m] == kAgain ? v + child : v - child;
            }
            best = std::max(best, v);
        }
        table_.Keep(p.at, best);
        return best;
    }

    int ValueOf(const Node& node, std::size_t at)
    {
        Pending p;
        p.at = at;
        p.node = node;
        Expand(p);
        return Resolve(p);
    }

    EndgameTable& table_;
    int seeds_;
    Pending batch_[kBatch];
    int count_ = 0;
};

// Values the positions of rank first..end (within `seeds`).
void ValueRange(EndgameTable& table, int seeds, std::uint64_t first, std::uint64_t end)
{
    if (first >= end) return;
    const std::size_t base = static_cast<std::size_t>(EndgameTable::PositionsBelow(seeds));
    CountWorker worker(table, seeds);
    PositionWalk walk(seeds, first);
    Node node;
    for (std::uint64_t rank = first; rank < end; ++rank) {
        if (walk.Position(node)) worker.Add(node, base + static_cast<std::size_t>(rank));
        walk.Next();
    }
    worker.Flush();
}

// Work is handed out in pieces of this many positions: each thread takes
// the next piece not yet taken, and the calling thread reports progress and
// sees a stop between its pieces.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 16;

}  // namespace

bool BuildEndgameTable(EndgameTable& table, int threads, const std::atomic<bool>* stop,
                       const std::function<void(const BuildProgress&)>& progress)
{
    BuildProgress state;
    for (int seeds = 1; seeds <= table.MaxSeeds(); ++seeds) state.total += EndgameTable::PositionsWith(seeds);
    threads = std::max(1, threads);
    std::uint64_t before = 0;  // positions of the counts done
    for (int seeds = 1; seeds <= table.MaxSeeds(); ++seeds) {
        const std::uint64_t count = EndgameTable::PositionsWith(seeds);
        const std::uint64_t pieces = (count + kPiece - 1) / kPiece;
        std::atomic<std::uint64_t> next{0};
        std::atomic<bool> stopped{false};
        // Each piece needs only smaller counts and its own; two threads that
        // meet on the way to the same position write the same value.
        auto work = [&table, seeds, count, pieces, &next, &stopped] {
            for (std::uint64_t piece; !stopped.load(std::memory_order_relaxed) &&
                                      (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
                ValueRange(table, seeds, piece * kPiece, std::min(count, (piece + 1) * kPiece));
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // the threads there are do the pieces
            }
        }
        for (std::uint64_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            ValueRange(table, seeds, piece * kPiece, std::min(count, (piece + 1) * kPiece));
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) stopped = true;
            if (stopped) break;
            state.done = before + std::min(count, next.load(std::memory_order_relaxed) * kPiece);
            if (progress) progress(state);
        }
        for (std::thread& t : helpers) t.join();
        if (stopped) return false;
        before += count;
        state.done = before;
        if (progress) progress(state);
    }
    return !(stop != nullptr && stop->load(std::memory_order_relaxed));
}

}  // namespace mowra::solver
