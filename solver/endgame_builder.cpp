#include "solver/endgame_builder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "game/rules.h"

namespace mowra::solver {

namespace {

// A position as the builder plays it, one byte a place in two words: the
// mover's pits in bytes 0-5 of `own` and its store in byte 6, the other
// side's pits in bytes 0-5 of `other`. A sowing is then two adds, turning
// the board a swap, and no byte ever carries into the next (at most 127
// seeds in all).
struct Places {
    std::uint64_t own = 0;
    std::uint64_t other = 0;
};
constexpr int kStoreByte = 6;
constexpr int kCycle = 13;  // the mover's pits, its store, the other's pits
constexpr std::uint64_t kPitBytes = 0x0000ffffffffffffull;
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

constexpr int ByteOf(std::uint64_t word, int at) { return static_cast<int>((word >> (8 * at)) & 0xff); }
// Byte k of the result: bytes 0..k of `word` added (no sum passes 255).
constexpr std::uint64_t RunningSums(std::uint64_t word) { return word * kEveryByte; }

// What sowing pit `pit` with `seeds` seeds adds to each place once the pit
// is emptied, and the place of its last seed (0-5 the mover's pits, 6 its
// store, 7-12 the other side's): the rules' laps of the thirteen places,
// then the rest one by one.
struct Sowing {
    std::uint64_t own;
    std::uint64_t other;
    int last;
};
struct SowingTable {
    Sowing s[kPitsPerSide][EndgameTable::kMostSeeds + 1] = {};
    constexpr SowingTable() {
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            for (int seeds = 0; seeds <= EndgameTable::kMostSeeds; ++seeds) {
                std::uint64_t add[kCycle] = {};
                const int rest = seeds % kCycle;
                for (int step = 0; step < kCycle; ++step) add[step] = static_cast<std::uint64_t>(seeds / kCycle);
                for (int k = 1; k <= rest; ++k) add[(pit + k) % kCycle] += 1;
                Sowing& sowing = s[pit][seeds];
                for (int step = 0; step <= kStoreByte; ++step) sowing.own |= add[step] << (8 * step);
                for (int step = kStoreByte + 1; step < kCycle; ++step)
                    sowing.other |= add[step] << (8 * (step - kStoreByte - 1));
                sowing.last = (pit + rest) % kCycle;
            }
        }
    }
};
constexpr SowingTable kSowing;

constexpr std::uint8_t kOver = 0;
constexpr std::uint8_t kAgain = 1;
constexpr std::uint8_t kOther = 2;

struct Move {
    std::uint8_t kind;  // kOver, kAgain or kOther
    int gain;           // store difference the move (and an end sweep) earned the mover
    int seeds;          // left in the pits (not kOver)
    Places next;        // seen from whoever moves next (not kOver)
};

// Pit `pit` (not empty) of `from` played as the rules play it: sown, a last
// seed alone in an own pit takes the facing seeds when there are any, the
// game over once a side's pits are empty (the other side's then go to its
// own store). Checked against the rules library by the tests.
inline void PlayPit(const Places& from, int seeds, int pit, Move& m) {
    const Sowing& sowing = kSowing.s[pit][ByteOf(from.own, pit)];
    std::uint64_t own = (from.own & ~(std::uint64_t{0xff} << (8 * pit))) + sowing.own;
    std::uint64_t other = from.other + sowing.other;
    const int last = sowing.last;
    if (last < kStoreByte && ByteOf(own, last) == 1) {
        // Own pit `last` faces the other side's pit as far from its end.
        const int facing = 5 - last;
        const int taken = ByteOf(other, facing);
        if (taken > 0) {
            own = own - (std::uint64_t{1} << (8 * last)) + (static_cast<std::uint64_t>(taken + 1) << (8 * kStoreByte));
            other &= ~(std::uint64_t{0xff} << (8 * facing));
        }
    }
    const int store = ByteOf(own, kStoreByte);
    own &= kPitBytes;
    const int ownSeeds = static_cast<int>(RunningSums(own) >> 56);
    const int otherSeeds = static_cast<int>(RunningSums(other) >> 56);
    if (ownSeeds == 0 || otherSeeds == 0) {
        m.kind = kOver;
        m.gain = ownSeeds == 0 ? store - otherSeeds : store + ownSeeds;
        return;
    }
    m.gain = store;
    m.seeds = seeds - store;
    if (last == kStoreByte) {
        m.kind = kAgain;
        m.next = Places{own, other};
    } else {
        m.kind = kOther;
        m.next = Places{other, own};
    }
}

// The position's place in the table (EndgameTable::IndexOf's numbering).
inline std::size_t IndexOf(const Places& p, int seeds) {
    const auto& r = endgame_index::kRanks.divider;
    const std::uint64_t ownSums = RunningSums(p.own);
    const int before5 = ByteOf(ownSums, 5);
    const std::uint64_t otherSums = RunningSums(p.other);
    const std::uint64_t rank = r[0][ByteOf(ownSums, 0)] + r[1][ByteOf(ownSums, 1)] + r[2][ByteOf(ownSums, 2)] +
                               r[3][ByteOf(ownSums, 3)] + r[4][ByteOf(ownSums, 4)] + r[5][before5] +
                               r[6][before5 + ByteOf(otherSums, 0)] + r[7][before5 + ByteOf(otherSums, 1)] +
                               r[8][before5 + ByteOf(otherSums, 2)] + r[9][before5 + ByteOf(otherSums, 3)] +
                               r[10][before5 + ByteOf(otherSums, 4)];
    return static_cast<std::size_t>(endgame_index::kRanks.below[seeds] + rank);
}

// The positions of one count of seeds are walked in the table's order, so a
// position's place is a counter and its own byte is read in sequence. The
// order is the combinatorial number system's: the next position takes one
// seed from the first non-empty pit after the first, and puts it, with
// every seed of the first pit, in the pit before that one.
class PositionWalk {
public:
    PositionWalk(int seeds, std::uint64_t rank) {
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
        int pits[12];
        int before = 0;
        for (int i = 0; i < 11; ++i) {
            pits[i] = place[i] - i - before;
            before += pits[i];
        }
        pits[11] = seeds - before;
        for (int i = 0; i < kPitsPerSide; ++i) {
            at_.own |= static_cast<std::uint64_t>(pits[i]) << (8 * i);
            at_.other |= static_cast<std::uint64_t>(pits[i + kPitsPerSide]) << (8 * i);
        }
    }

    // False after the last position (every seed in the first pit).
    bool Next() {
        // The first non-empty pit after the first: pits 1-5 are bytes 1-5
        // of `own`, pits 6-11 the bytes of `other`.
        const std::uint64_t after = at_.own & ~std::uint64_t{0xff};
        int j;
        if (after != 0)
            j = std::countr_zero(after) / 8;
        else if (at_.other != 0)
            j = kPitsPerSide + std::countr_zero(at_.other) / 8;
        else
            return false;
        const std::uint64_t first = at_.own & 0xff;
        at_.own &= ~std::uint64_t{0xff};
        Add(j, -1);
        Add(j - 1, static_cast<int>(first) + 1);
        return true;
    }

    // The position, or false when one side is empty (the game is over
    // there: the table has no value for it).
    bool Position(Places& places) const {
        places = at_;
        return at_.own != 0 && at_.other != 0;
    }

private:
    // Adds `seeds` to pit `pit` of the table's order.
    void Add(int pit, int seeds) {
        std::uint64_t& word = pit < kPitsPerSide ? at_.own : at_.other;
        word += static_cast<std::uint64_t>(static_cast<std::int64_t>(seeds)) << (8 * (pit % kPitsPerSide));
    }

private:
    static std::uint64_t Binomial(int n, int k) {
        if (n < k) return 0;
        std::uint64_t r = 1;
        for (int i = 1; i <= k; ++i) r = r * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
        return r;
    }

    Places at_;
};

// Positions are valued in batches: the children of a whole batch are found
// and their bytes asked of memory before any is read.
constexpr int kBatch = 32;

struct Pending {
    std::size_t at = 0;
    Places places;
    int moves = 0;
    std::size_t childAt[kPitsPerSide];
    Move move[kPitsPerSide];
};

// Values the positions of one count of seeds, every smaller count known. A
// move that puts no seed in a store leads to a position of the same count;
// when that one is not known yet it is valued first, from its own moves.
// Such moves only carry the mover's seeds towards its store, so this never
// comes back to a position on the way (the sum of every seed's distance
// from its side's far pit only grows along them).
class CountWorker {
public:
    CountWorker(EndgameTable& table, int seeds) : table_(table), seeds_(seeds) {}

    void Add(const Places& places, std::size_t at) {
        int known = 0;
        if (table_.Find(at, known)) return;  // valued on the way to another
        Pending& p = batch_[count_++];
        p.at = at;
        p.places = places;
        Expand(p);
        if (count_ == kBatch) Flush();
    }

    void Flush() {
        for (int i = 0; i < count_; ++i) Resolve(batch_[i]);
        count_ = 0;
    }

private:
    void Expand(Pending& p) const {
        p.moves = 0;
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (ByteOf(p.places.own, pit) == 0) continue;
            const int m = p.moves++;
            Move& move = p.move[m];
            PlayPit(p.places, seeds_, pit, move);
            if (move.kind != kOver) {
                p.childAt[m] = IndexOf(move.next, move.seeds);
                table_.Prefetch(p.childAt[m]);
            }
        }
    }

    int Resolve(const Pending& p) {
        int best = -1000;
        for (int m = 0; m < p.moves; ++m) {
            const Move& move = p.move[m];
            int v = move.gain;
            if (move.kind != kOver) {
                int child = 0;
                // A smaller count's is always there; one of this count may
                // still be missing.
                if (!table_.Find(p.childAt[m], child)) child = ValueOf(move.next, p.childAt[m]);
                v = move.kind == kAgain ? v + child : v - child;
            }
            best = std::max(best, v);
        }
        table_.Keep(p.at, best);
        return best;
    }

    int ValueOf(const Places& places, std::size_t at) {
        Pending p;
        p.at = at;
        p.places = places;
        Expand(p);
        return Resolve(p);
    }

    EndgameTable& table_;
    int seeds_;
    Pending batch_[kBatch];
    int count_ = 0;
};

// Values the positions of rank first..end (within `seeds`).
void ValueRange(EndgameTable& table, int seeds, std::uint64_t first, std::uint64_t end) {
    if (first >= end) return;
    const std::size_t base = static_cast<std::size_t>(EndgameTable::PositionsBelow(seeds));
    CountWorker worker(table, seeds);
    PositionWalk walk(seeds, first);
    Places places;
    for (std::uint64_t rank = first; rank < end; ++rank) {
        if (walk.Position(places)) worker.Add(places, base + static_cast<std::size_t>(rank));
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
                       const std::function<void(const BuildProgress&)>& progress) {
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
